// The pages offline and installed: after one visit the service worker has kept the whole
// site, so that the pages load and run with the network off and the server gone; a rebuilt
// site (a new sw.js) replaces what was kept; every page has its icon and a manifest that
// makes it installable. Each test serves a copy of build/web of its own, which it may change.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
    startServer, startBrowser, openPage, waitForEnd, pageShot, pictureDifference, webDir, top, ceiling, pageNames,
} from './harness.mjs';

const copies = [];
function copyOfThePages() {
    const dir = mkdtempSync(join(tmpdir(), `console-pages-${process.pid}-`));
    cpSync(webDir, dir, { recursive: true });
    copies.push(dir);
    return dir;
}
after(() => {
    for (const dir of copies) rmSync(dir, { recursive: true, force: true });
});

// Until the service worker has kept the site and controls the page.
async function kept(page) {
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: ceiling });
}

function cacheNameIn(dir) {
    return /const cacheName = '([^']+)'/.exec(readFileSync(join(dir, 'sw.js'), 'utf8'))[1];
}

function writeWorker(dir) {
    const result = spawnSync(join(top, 'tools/web_cache.sh'), [dir], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
}

async function shots(page) {
    const count = await page.evaluate(() => window.consolePage.shots.length);
    const all = [];
    for (let i = 0; i < count; i++) all.push(await pageShot(page, i));
    return all;
}

test('after one visit the pages load and run with the network off and the server gone', { timeout: 300000 }, async () => {
    const server = await startServer(copyOfThePages());
    const browser = await startBrowser();
    try {
        const settings = { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'capture', CONSOLE_SHOTS: 'canvas',
                           CONSOLE_KEYS: '100 space\n1500 space\n' };
        const { page } = await openPage(browser, server, 'sawscene', settings);
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 0);
        const online = await shots(page);
        assert.ok(online.length >= 2);
        await kept(page);

        await browser.context.setOffline(true);
        server.stop();
        await server.ended;
        await page.reload();
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 0);
        const offline = await shots(page);
        assert.equal(offline.length, online.length, 'as many shots as online');
        for (let i = 0; i < online.length; i++) assert.equal(pictureDifference(online[i], offline[i]), null, `shot ${i + 1}`);

        // A page not visited before, with its sound, and the folder's own address.
        const organ = await openPage(browser, server, 'keyorgan',
                                     { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'capture', CONSOLE_KEYS: '100 1\n600 0\n' });
        await organ.page.click('#frame');
        assert.equal(await waitForEnd(organ.page), 0);
        assert.ok(await organ.page.evaluate(() => window.consolePage.samples.some((chunk) => chunk.some((s) => s !== 0))),
                  'keyorgan played its note');
        await organ.page.goto(server.url + '/');
        assert.equal(await organ.page.title(), 'Five small PC programs');
    } finally {
        await browser.close();
        server.stop();
    }
});

test('a rebuilt site replaces what the browser kept, once no page of the old one is open', { timeout: 300000 }, async () => {
    const dir = copyOfThePages();
    const server = await startServer(dir);
    const browser = await startBrowser();
    try {
        const first = await openPage(browser, server, 'index');
        await kept(first.page);
        const old = cacheNameIn(dir);
        assert.deepEqual(await first.page.evaluate(() => caches.keys()), [old]);

        // The same files give the same worker; a changed file gives a new one.
        const worker = readFileSync(join(dir, 'sw.js'));
        writeWorker(dir);
        assert.deepEqual(readFileSync(join(dir, 'sw.js')), worker, 'the same files, the same sw.js');
        appendFileSync(join(dir, 'page.css'), '/* rebuilt */\n');
        writeWorker(dir);
        const rebuilt = cacheNameIn(dir);
        assert.notEqual(rebuilt, old);

        // The browser looks for a new worker at each visit; this asks at once.
        await first.page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
        await first.page.waitForFunction(() => navigator.serviceWorker.getRegistration().then((r) => r.waiting !== null),
                                         null, { timeout: ceiling });
        assert.doesNotMatch(await first.page.evaluate(() => fetch('page.css').then((r) => r.text())), /rebuilt/,
                            'the open page keeps the old files');
        await first.page.close();

        const start = Date.now();
        let seen;
        for (;;) {
            const { page } = await openPage(browser, server, 'index');
            seen = await page.evaluate(async () => ({
                caches: await caches.keys(), css: await fetch('page.css').then((r) => r.text()),
            }));
            await page.close();
            if (seen.caches.length === 1 && seen.caches[0] === rebuilt) break;
            if (Date.now() - start > ceiling) assert.fail('the new worker never took over: ' + JSON.stringify(seen.caches));
            await new Promise((r) => setTimeout(r, 200));
        }
        assert.match(seen.css, /rebuilt/);

        // And what is kept now is the new build.
        await browser.context.setOffline(true);
        server.stop();
        await server.ended;
        const { page } = await openPage(browser, server, 'sawscene');
        assert.match(await page.evaluate(() => fetch('page.css').then((r) => r.text())), /rebuilt/);
    } finally {
        await browser.close();
        server.stop();
    }
});

test('every page is installable, with its icons, and asks for nothing that is not there', { timeout: 300000 }, async () => {
    const server = await startServer();
    const browser = await startBrowser();
    try {
        for (const name of pageNames) {
            const page = await browser.context.newPage();
            const failed = [];
            page.on('response', (response) => {
                if (response.status() >= 400) failed.push(response.status() + ' ' + response.url());
            });
            page.on('requestfailed', (request) => failed.push(request.failure()?.errorText + ' ' + request.url()));
            await page.goto(`${server.url}/${name}.html`);
            const cdp = await page.context().newCDPSession(page);
            // The test's browser profile is a private one, in which nothing is installed.
            const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
            assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), [], `${name}.html`);

            // The favicon and the manifest's icons, each a picture of the size it claims.
            const { url, data } = await cdp.send('Page.getAppManifest');
            const manifest = JSON.parse(data);
            assert.equal(manifest.display, 'standalone');
            const icons = [{ src: await page.getAttribute('link[rel=icon]', 'href'), sizes: '48x48' }, ...manifest.icons];
            assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'), `${name}: a 512 icon`);
            for (const { src, sizes } of icons) {
                const response = await page.request.get(new URL(src, url).href);
                assert.equal(response.status(), 200, src);
                const png = await response.body();
                assert.equal(png.toString('latin1', 1, 4) + png.toString('latin1', 12, 16), 'PNGIHDR', src);
                assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, sizes, src);
            }
            await kept(page);
            assert.deepEqual(failed, [], `${name}.html`);
            await page.close();
        }
    } finally {
        await browser.close();
        server.stop();
    }
});
