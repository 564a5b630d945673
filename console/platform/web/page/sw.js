// The pages' service worker. It keeps every file of the site in one cache, named after a hash
// of the files' contents, and answers from it first, so that after one visit the pages load
// and run with the network off. tools/web_cache.sh writes the name and the list of files
// below when the pages are built. A new build is a new sw.js: the browser installs it beside
// the old one, and once no page of the old one is open it takes over and deletes the older
// caches.
'use strict';
const cacheName = 'console-pages-@HASH@';
const files = [@FILES@];

self.addEventListener('install', (event) => {
    // Past the browser's HTTP cache, which may still hold a file of the older build.
    event.waitUntil(caches.open(cacheName)
        .then((cache) => cache.addAll(files.map((file) => new Request(file, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((name) => name.startsWith('console-pages-') && name !== cacheName)
            .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// The settings in a page's query do not change the file, and a folder is its index.html.
self.addEventListener('fetch', (event) => {
    const url = new URL(event.request.url);
    if (event.request.method !== 'GET' || url.origin !== location.origin) return;
    if (url.pathname.endsWith('/')) url.pathname += 'index.html';
    event.respondWith(caches.open(cacheName)
        .then((cache) => cache.match(url.href, { ignoreSearch: true }))
        .then((kept) => kept || fetch(event.request)));
});
