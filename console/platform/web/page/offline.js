// Registers the pages' service worker (sw.js), which keeps every file of the site so that
// after one visit the pages load and run without the network. Browsers give service workers
// only to pages from https or from this machine; elsewhere the pages work as before, online.
'use strict';
(() => {
    const local = ['localhost', '127.0.0.1', '[::1]'].includes(location.hostname);
    if (!('serviceWorker' in navigator)) return;
    if (location.protocol !== 'https:' && !(location.protocol === 'http:' && local)) return;
    // After the page's own loading, so that keeping the site does not slow its first visit.
    window.addEventListener('load', () => {
        navigator.serviceWorker.register('sw.js').catch((error) => console.warn('no offline copy: ' + error));
    });
})();
