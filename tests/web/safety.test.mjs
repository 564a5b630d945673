// The pages are safe by construction: their content security policy lets only the site's own
// scripts run (and WebAssembly), so inline script, inline handlers and inline styles do
// nothing, and whatever the address holds reaches the page only as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, waitForEnd, sharePages } from './harness.mjs';

let server, browser;
sharePages((started, opened) => {
    server = started;
    browser = opened;
});

// Runs in the page ahead of its scripts: every element added once the page is parsed, and
// every violation of the policy, where the test can read them.
function watch() {
    window.watched = { added: [], violations: [] };
    document.addEventListener('securitypolicyviolation', (event) => {
        window.watched.violations.push(event.violatedDirective + ' ' + event.blockedURI);
    });
    document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver((records) => {
            for (const record of records) {
                for (const node of record.addedNodes) if (node.nodeType === 1) window.watched.added.push(node.outerHTML);
            }
        }).observe(document, { childList: true, subtree: true });
    });
}

// A page with its dialogs (which none may open) and console errors gathered.
async function watchedPage(program, settings, context = browser.context) {
    const opened = await openPage({ context }, server, program, settings, watch);
    opened.dialogs = [];
    opened.errors = [];
    opened.page.on('dialog', (dialog) => {
        opened.dialogs.push(dialog.message());
        dialog.dismiss().catch(() => {});
    });
    opened.page.on('console', (message) => {
        if (message.type() === 'error') opened.errors.push(message.text());
    });
    return opened;
}

async function watched(page) {
    return page.evaluate(() => window.watched);
}

test('under the pages\' policy, inline script, inline handlers, inline styles and eval do nothing', { timeout: 120000 }, async () => {
    // A script of the site's own that tries eval: served by the test (no service worker, so
    // that the page's request reaches the route).
    const context = await browser.browser.newContext({ serviceWorkers: 'block' });
    try {
        for (const program of ['index', 'sawscene']) {
            const { page, dialogs } = await watchedPage(program, {}, context);
            await page.route('**/eval-probe.js', (route) => route.fulfill({ contentType: 'text/javascript', body: `
                for (const [what, run] of [['eval', () => eval('1 + 1')], ['new Function', () => new Function('return 2')()]]) {
                    try { run(); window.ran.push(what); } catch { /* refused by the policy */ }
                }
                setTimeout('window.ran.push("a timer of text")');
                window.probed = true;` }));
            const outcome = await page.evaluate(() => new Promise((resolve) => {
                window.ran = [];
                const script = document.createElement('script');
                script.textContent = 'window.ran.push("inline script")';
                document.body.append(script);
                const image = document.createElement('img');
                image.setAttribute('onerror', 'window.ran.push("inline handler")');
                image.src = 'no-such-picture.png';
                document.body.append(image);
                const styled = document.createElement('p');
                styled.setAttribute('style', 'color: rgb(1, 2, 3)');
                document.body.append(styled);
                const style = document.createElement('style');
                style.textContent = 'body { margin-left: 77px }';
                document.head.append(style);
                const link = document.createElement('a');
                link.href = 'javascript:window.ran.push("javascript: link")';
                document.body.append(link);
                link.click();
                const probe = document.createElement('script');
                probe.src = 'eval-probe.js';
                // The error of the missing picture and the probe come later, as do the
                // reports of violations.
                const ended = (element, event) => new Promise((done) => element.addEventListener(event, done));
                Promise.all([ended(image, 'error'), ended(probe, 'load')]).then(() => setTimeout(() => resolve({
                    ran: window.ran, probed: window.probed, colour: getComputedStyle(styled).color,
                    margin: getComputedStyle(document.body).marginLeft,
                }), 100));
                document.body.append(probe);
            }));
            assert.equal(outcome.probed, true, `${program}: the site's own script ran`);
            assert.deepEqual(outcome.ran, [], `${program}: nothing injected ran`);
            assert.notEqual(outcome.colour, 'rgb(1, 2, 3)', `${program}: a style attribute`);
            assert.notEqual(outcome.margin, '77px', `${program}: a style element`);
            const { violations } = await watched(page);
            for (const directive of ['script-src-elem', 'script-src-attr', 'style-src-attr', 'style-src-elem', 'script-src']) {
                assert.ok(violations.some((v) => v.startsWith(directive + ' ')), `${program}: ${directive} reported: ${violations}`);
            }
            assert.deepEqual(dialogs, []);
            await page.close();
        }
    } finally {
        await context.close();
    }
});

// Each program to its end under the policy, with the page's default sound (its worklet is
// one of the site's scripts), on virtual time.
const runs = [
    { program: 'sawscene', keys: '100 space\n1500 space\n' },
    { program: 'closetfast', keys: '500 space\n1500 space\n2500 2\n' },
    { program: 'closetslow', keys: '500 space\n1500 2\n' },
    { program: 'keyorgan', keys: '100 1 g 6\n500 0\n' },
    { program: 'tunebox', keys: '' },
];

for (const { program, keys } of runs) {
    test(`${program} runs to its end under the policy, its sound worklet loaded, with no violation or error`, async () => {
        const settings = { CONSOLE_CLOCK: 'virtual' };
        if (keys) settings.CONSOLE_KEYS = keys;
        const { page, problems, errors } = await watchedPage(program, settings);
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 0);
        assert.ok(await page.evaluate(() => window.consolePage.audioLatency !== undefined), 'the worklet was loaded');
        assert.deepEqual((await watched(page)).violations, []);
        assert.deepEqual(problems, []);
        assert.deepEqual(errors, []);
        await page.close();
    });
}

// Markup and script, as a value of every setting and as the name of one.
const payloads = [
    '<img src=x onerror=alert(1)>',
    '</pre><script>alert(2)</script>',
    'javascript:alert(3)',
    '\'"`);alert(4);//',
    '"><svg onload=alert(5)>',
    '<style>body{display:none}</style><b>bold</b>',
];

test('markup and script in the address reach the page only as text', { timeout: 600000 }, async () => {
    // The setting names, as the page itself lists them when it refuses an unknown one.
    const probe = await watchedPage('keyorgan', { CONSOLE_NO_SUCH: '1' });
    await probe.page.click('#frame');
    assert.equal(await waitForEnd(probe.page), 2);
    const [refusal] = await probe.page.evaluate(() => window.consolePage.errors);
    const names = refusal.split('the settings are ')[1].split(', ');
    assert.ok(names.includes('CONSOLE_KEYS') && names.length >= 10, refusal);
    await probe.page.close();

    const cases = [];
    const base = { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'none', CONSOLE_KEYS: '100 0\n' };
    for (const payload of payloads) {
        for (const name of names) cases.push({ settings: { ...base, [name]: payload }, shown: payload, what: name });
        // An unknown setting is refused with its name; other parameters are left alone.
        cases.push({ settings: { ...base, ['CONSOLE_' + payload]: '1' }, shown: 'CONSOLE_' + payload, refused: true,
                     what: 'a setting\'s name' });
        cases.push({ settings: { ...base, [payload]: payload }, taken: true, what: 'another parameter' });
    }
    // A few pages at a time.
    const failures = [];
    for (let at = 0; at < cases.length; at += 4) {
        await Promise.all(cases.slice(at, at + 4).map(async ({ settings, shown, refused, taken, what }) => {
            const { page, problems, dialogs, errors } = await watchedPage('keyorgan', settings);
            await page.click('#frame');
            const code = await waitForEnd(page);
            const { added, violations } = await watched(page);
            const lines = await page.evaluate(() => window.consolePage.errors);
            const message = await page.textContent('#message');
            const label = `${what} ${JSON.stringify(shown ?? Object.keys(settings).pop())}`;
            const wrong = [];
            if (added.length) wrong.push('elements added: ' + added.join(' '));
            if (dialogs.length) wrong.push('dialogs: ' + dialogs.join(' '));
            if (violations.length) wrong.push('violations: ' + violations.join(' '));
            if (problems.length || errors.length) wrong.push('errors: ' + [...problems, ...errors].join(' '));
            // A value is either taken (the run ends as always) or refused in one line that
            // shows it as it was given.
            if (code === 2 && !taken) {
                if (lines.length !== 1 || !lines[0].includes(shown)) wrong.push('refused in: ' + JSON.stringify(lines));
                if (!message.includes(shown)) wrong.push('the message does not show it: ' + message);
            } else if (code !== 0 || refused || lines.length) {
                wrong.push(`ended with ${code}, lines ${JSON.stringify(lines)}`);
            }
            if (wrong.length) failures.push(`${label}: ${wrong.join('; ')}`);
            await page.close();
        }));
    }
    assert.deepEqual(failures, []);
});
