// Keeping a run in the page: the key log the page keeps, downloaded and replayed natively on
// virtual time, and its link replayed in a fresh page; a native key log replayed in the page;
// a compressed key script that cannot be read; and the page's virtual clock painting the
// README's example run as it goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage, waitForEnd, waitForTrace, nativeDir, top, ceiling, sharePages } from './harness.mjs';

let server, browser;
sharePages((started, opened) => {
    server = started;
    browser = opened;
});

// A native program on virtual time with a key script (and what else `settings` asks for);
// gives its trace as parsed lines and the files it wrote, by name.
function runNative(program, keys, settings = {}) {
    const dir = mkdtempSync(join(tmpdir(), `console-keep-${process.pid}-`));
    try {
        writeFileSync(join(dir, 'keys'), keys);
        const env = { ...process.env, CONSOLE_CLOCK: 'virtual', CONSOLE_VIDEO: 'offscreen', CONSOLE_AUDIO: 'none',
                      CONSOLE_KEYS: join(dir, 'keys'), CONSOLE_TRACE: join(dir, 'trace.jsonl') };
        for (const [name, file] of Object.entries(settings)) env[name] = join(dir, file);
        const folder = program.startsWith('closet') ? 'closetscene' : program;
        const result = spawnSync(join(nativeDir, folder, program), [], { env, encoding: 'utf8', timeout: ceiling });
        assert.equal(result.status, 0, `${program} ended with ${result.status}: ${result.stderr}`);
        const read = (file) => readFileSync(join(dir, file), 'utf8');
        const trace = read('trace.jsonl').split('\n').filter(Boolean).map((line) => JSON.parse(line));
        return { trace, files: Object.fromEntries(Object.values(settings).map((file) => [file, read(file)])) };
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// The line where two traces part, or null.
function parting(expected, actual) {
    for (let i = 0; i < Math.max(expected.length, actual.length); i++) {
        if (JSON.stringify(expected[i]) !== JSON.stringify(actual[i]))
            return `line ${i + 1}: ${JSON.stringify(expected[i])} against ${JSON.stringify(actual[i])}`;
    }
    return null;
}

// Opens `url` (a page's whole address), starts it and gives its trace once it has ended.
async function replayIn(url) {
    const page = await browser.context.newPage();
    const trace = [];
    page.on('console', (message) => {
        if (message.text().startsWith('{')) trace.push(JSON.parse(message.text()));
    });
    await page.goto(url);
    await page.click('#frame');
    assert.equal(await waitForEnd(page), 0);
    await page.close();
    return trace;
}

test('a run played by keys on the page and held up is kept: its file replays natively, its link in a page, to its trace', async () => {
    const { page, trace, problems } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    for (const key of ['1', 'd', '3']) {
        await page.keyboard.press(key);
        await waitForTrace(trace, (e) => e.ev === 'key' && e.key === key, `the key ${key}`);
    }
    // The page held up while a note sounds: its clock falls behind and catches up, ticks and all.
    await waitForTrace(trace, (e) => e.ev === 'entry' && e.kind === 1, 'a note');
    await page.evaluate(() => {
        const until = performance.now() + 300;
        while (performance.now() < until) { /* the page's one thread is busy */ }
    });
    await page.keyboard.press('5');
    await waitForTrace(trace, (e) => e.ev === 'key' && e.key === '5', 'the key 5');
    // Kept on demand while it runs: the log so far, without its end.
    await page.click('#keep');
    await page.waitForSelector('#kept-file', { state: 'visible', timeout: ceiling });
    const soFar = await page.getAttribute('#kept-file', 'href');
    // Read as the user gets it, a download: the page's policy lets no script fetch a blob.
    const [early] = await Promise.all([page.waitForEvent('download', { timeout: ceiling }), page.click('#kept-file')]);
    const partial = readFileSync(await early.path(), 'utf8');
    assert.match(partial, /^[\d.]+ 5$/m);
    assert.doesNotMatch(partial, /# the end/);
    await page.keyboard.press('0');
    assert.equal(await waitForEnd(page), 0);
    assert.deepEqual(problems, []);

    // At the end the whole log is offered in its place.
    await page.waitForFunction((before) => document.getElementById('kept-file').href !== before, soFar, { timeout: ceiling });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: ceiling }), page.click('#kept-file')]);
    assert.equal(download.suggestedFilename(), 'keyorgan.keys');
    const log = readFileSync(await download.path(), 'utf8');
    assert.equal(log, (await page.evaluate(() => window.consolePage.keyLog)).map((line) => line + '\n').join(''));
    assert.match(log, /^# keyorgan: replay with CONSOLE_KEYS=keyorgan\.keys CONSOLE_CLOCK=virtual\n/);
    assert.match(log, /^[\d.]+ late [\d.]+$/m, 'the hold-up was logged as a catch-up');
    assert.match(log, /^[\d.]+ {2}# the end\n$/m);

    const native = runNative('keyorgan', log);
    assert.equal(parting(trace, native.trace), null, 'the native replay of the kept file');

    const link = await page.getAttribute('#kept-link', 'href');
    assert.match(new URL(link).searchParams.get('CONSOLE_KEYS'), /^~1:[A-Za-z0-9_-]+$/);
    await page.close();
    assert.equal(parting(trace, await replayIn(link)), null, 'the replay of the kept link');
});

// A native key log of a run with a catch-up, opened as a link: the page's clock makes the
// jump again and the keys come at their times.
test('a native key log opened as a link replays in the page to the native trace', async () => {
    const run = runNative('keyorgan', '100 1 2\n150 late 40 g 3\n700 4\n900 0\n', { CONSOLE_KEYLOG: 'run.keys' });
    const log = run.files['run.keys'];
    assert.match(log, /^150 late 40$/m);
    const query = new URLSearchParams({ CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none', CONSOLE_KEYS: log });
    assert.equal(parting(run.trace, await replayIn(`${server.url}/keyorgan.html?${query}`)), null);
});

// Compressed key scripts that cannot be read: each refused in one line before the start.
const unreadable = [
    ['~1:not base64!', /CONSOLE_KEYS: ~1: is not followed by base64url$/],
    ['~1:' + Buffer.from('no deflate here').toString('base64url'), /CONSOLE_KEYS: ~1: is not followed by raw deflate data$/],
    ['~2:AAAA', /CONSOLE_KEYS: not a form this page reads/],
];
test('a compressed key script that cannot be read is refused in one line', async () => {
    for (const [value, expected] of unreadable) {
        const { page, trace } = await openPage(browser, server, 'tunebox', { CONSOLE_KEYS: value, CONSOLE_TRACE: 'console' });
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 2, value);
        const message = await page.textContent('#message');
        assert.match(message, /^tunebox has ended before it started: tunebox: CONSOLE_KEYS: /);
        assert.match(message.replace(/\.$/, ''), expected);
        assert.doesNotMatch(message, /\n/);
        assert.deepEqual(trace, [], 'the program started');
        await page.close();
    }
});

// The example the README and the index page give: on virtual time the page paints the saw
// at work as it goes, not only the last picture.
test("the README's example run on virtual time paints the saw's frames while it runs", async () => {
    const example = /`(sawscene\.html\?CONSOLE_CLOCK=virtual&CONSOLE_KEYS=[^`]+)`/.exec(readFileSync(join(top, 'README.md'), 'utf8'));
    assert.ok(example, 'the README gives the example');
    const index = readFileSync(join(top, 'console/platform/web/page/index.html'), 'utf8');
    assert.ok(index.includes(example[1].replace(/&/g, '&amp;')), 'index.html gives the same example');
    const page = await browser.context.newPage();
    // The canvas as each frame of the browser finds it, until the run has ended.
    await page.addInitScript(() => {
        window.picturesSeen = new Set();
        const look = () => {
            const canvas = document.getElementById('screen');
            if (canvas && canvas.height === 480) {
                const pixels = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
                let hash = 0;
                for (let i = 0; i < pixels.length; i += 4) hash = (hash * 31 + pixels[i] + 7 * pixels[i + 1] + 13 * pixels[i + 2]) | 0;
                window.picturesSeen.add(hash);
            }
            if (window.consolePage?.phase !== 'ended') requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
    });
    await page.goto(`${server.url}/${example[1]}`);
    await page.click('#frame');
    assert.equal(await waitForEnd(page), 0);
    const pictures = await page.evaluate(() => window.picturesSeen.size);
    assert.ok(pictures >= 10, `${pictures} distinct pictures painted while it ran`);
    await page.close();
});
