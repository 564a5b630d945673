// Lighthouse (pinned in package-lock.json) on index.html and every program's page, as a phone
// sees them: accessibility, best practices and SEO must each score 100; performance is
// printed, not asserted. Lighthouse drives its own headless Chromium (the same one as the
// other page tests) and must fetch nothing but the pages: every request it saw is checked to
// have gone to the test's own server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { startServer, findChromium, testModules, pageNames } from './harness.mjs';

const require = createRequire(join(testModules, 'x.js'));
const chromeLauncher = require('chrome-launcher');
const puppeteer = require('puppeteer-core');
const { default: lighthouse, startTimespan } = await import(pathToFileURL(join(testModules, 'lighthouse/core/index.js')));

const asserted = ['accessibility', 'best-practices', 'seo'];
let server, chrome;
before(async () => {
    server = await startServer();
    chrome = await chromeLauncher.launch({
        chromePath: findChromium(),
        chromeFlags: ['--headless=new', '--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
        logLevel: 'silent',
    });
});
after(async () => {
    await chrome?.kill();
    server?.stop();
});

for (const name of pageNames) {
    test(`Lighthouse gives ${name}.html 100 in ${asserted.join(', ')}`, { timeout: 300000 }, async () => {
        const url = `${server.url}/${name}.html`;
        const { lhr } = await lighthouse(url, {
            port: chrome.port, logLevel: 'error', output: 'json', formFactor: 'mobile',
            onlyCategories: [...asserted, 'performance'],
        });
        assert.equal(lhr.runtimeError, undefined, lhr.runtimeError?.message);
        const scores = Object.values(lhr.categories).map((c) => `${c.id} ${Math.round(c.score * 100)}`);
        console.log(`lighthouse: ${name}.html: ${scores.join(', ')}`);
        const failed = [];
        for (const id of asserted) {
            for (const { id: audit, weight } of lhr.categories[id].auditRefs) {
                const result = lhr.audits[audit];
                if (weight > 0 && result.score !== null && result.score < 1) {
                    failed.push(`${id}: ${audit}: ${result.title}` +
                        (result.details?.items?.length ? ' ' + JSON.stringify(result.details.items).slice(0, 400) : ''));
                }
            }
        }
        for (const line of failed) console.log(`lighthouse: ${name}.html: failed ${line}`);
        for (const id of asserted) assert.equal(lhr.categories[id].score, 1, `${id} of ${name}.html`);
        // Nothing fetched from anywhere but the page's own server.
        const elsewhere = (lhr.audits['network-requests'].details?.items || []).map((item) => item.url)
            .filter((address) => !address.startsWith(server.url + '/') && !/^(data|blob):/.test(address));
        assert.deepEqual(elsewhere, []);
    });
}

// Performance while a program runs: sawscene's saw for three seconds after its start.
test('Lighthouse prints the performance of sawscene while its saw runs', { timeout: 300000 }, async () => {
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${chrome.port}` });
    try {
        const page = await browser.newPage();
        await page.goto(`${server.url}/sawscene.html`);
        const span = await startTimespan(page, { flags: { formFactor: 'mobile', logLevel: 'error' } });
        await page.click('#frame');
        await page.waitForFunction(() => window.consolePage.phase === 'running');
        await page.keyboard.press('Space');
        await new Promise((r) => setTimeout(r, 3000));
        assert.equal(await page.evaluate(() => window.consolePage.phase), 'running', 'the saw still running');
        const { lhr } = await span.endTimespan();
        const performance = lhr.categories.performance;
        const audits = performance.auditRefs.filter(({ weight }) => weight > 0).map(({ id }) => lhr.audits[id])
            .map((audit) => `${audit.id} ${audit.displayValue}`);
        console.log(`lighthouse: sawscene.html running: performance ${Math.round(performance.score * 100)}` +
                    (audits.length ? ` (${audits.join(', ')})` : ''));
        await page.close();
    } finally {
        await browser.disconnect();
    }
});
