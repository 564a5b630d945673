// Lighthouse (pinned in package-lock.json) on index.html and every program's page, as a phone
// sees them: accessibility, best practices and SEO must each score 100; performance is
// printed, not asserted. Lighthouse drives its own headless Chromium (the same one as the
// other page tests) and must fetch nothing but the pages: every request it saw is checked to
// have gone to the test's own server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { startServer, findChromium, top, testModules } from './harness.mjs';

const require = createRequire(join(testModules, 'x.js'));
const chromeLauncher = require('chrome-launcher');
const lighthouse = (await import(pathToFileURL(join(testModules, 'lighthouse/core/index.js')))).default;

const asserted = ['accessibility', 'best-practices', 'seo'];
const pages = ['index', ...readFileSync(join(top, 'programs.txt'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split(' ')[0])];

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

for (const name of pages) {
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
