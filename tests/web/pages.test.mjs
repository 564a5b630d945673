// The five programs in their pages, in headless Chromium, served over HTTP: the pictures and
// samples of scripted virtual-time runs against the native programs' shots and WAV files,
// real keys through the browser, the break, and a bad setting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    openPage, waitForEnd, waitForTrace, runNative, pageShot, pageSamples,
    pictureDifference, decodePng, ceiling, sharePages,
} from './harness.mjs';

let server, browser;
sharePages((started, opened) => {
    server = started;
    browser = opened;
});

// The same key script, natively and in the page.
const scripted = [
    { program: 'sawscene', keys: '1000 space\n4000 space\n4100\n' },
    { program: 'closetfast', keys: '500 space\n1500 space\n2500 2\n' },
    { program: 'closetslow', keys: '500 space\n1500 2\n' },
    { program: 'keyorgan', keys: '100 1 2 3 g 6 d 7 l 1\n1000 0\n', audible: true },
    { program: 'tunebox', keys: '', audible: true },
    // A key log's catch-up, which the page's virtual clock makes again as the native one does.
    { program: 'keyorgan', keys: '100 1\n150 late 40 2\n600 0\n', audible: true, what: ' with a catch-up' },
];

for (const { program, keys, audible, what = '' } of scripted) {
    test(`${program}${what} on virtual time: the canvas at every shot and the samples equal the native run's`, async () => {
        const native = runNative(program, keys);
        const settings = { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'capture', CONSOLE_SHOTS: 'canvas' };
        if (keys) settings.CONSOLE_KEYS = keys;
        const { page, problems } = await openPage(browser, server, program, settings);
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 0);
        assert.deepEqual(problems, []);

        const shots = await page.evaluate(() => window.consolePage.shots.length);
        assert.equal(shots, native.shots.length, 'as many shots as the native run');
        if (program === 'sawscene' || program.startsWith('closet')) assert.ok(shots >= 2);
        for (let i = 0; i < shots; i++) {
            const actual = await pageShot(page, i);
            assert.equal(pictureDifference(native.shots[i].rgb, actual), null, `shot ${i + 1}`);
        }

        const samples = await pageSamples(page);
        assert.equal(samples.length, native.samples.length, 'as many samples as the WAV file');
        let differing = 0;
        for (let i = 0; i < samples.length; i++) if (samples[i] !== native.samples[i]) differing++;
        assert.equal(differing, 0, 'samples that differ from the WAV file');
        // The scenes' pauses are tones above hearing, which the renderer keeps silent.
        assert.equal(native.samples.some((s) => s !== 0), Boolean(audible), 'the run made some sound');
        await page.close();
    });
}

// A key script of many hours on virtual time (crafted links can ask for one), with the saw
// at work all along (a wait is skipped, work is not): the page yields to the browser while it
// simulates them, so that it paints, its buttons and keys act, and it can be closed.
test('a virtual-time run of many hours leaves the page answering: it paints, its button and keys act, it closes', async () => {
    const { page } = await openPage(browser, server, 'sawscene',
                                    { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'none', CONSOLE_KEYS: '100 space\n72000000 space\n' });
    const answer = (what, promise) => Promise.race([promise, new Promise((resolve, reject) => {
        setTimeout(() => reject(new Error(`the page did not answer ${what} in ${ceiling / 1000} s`)), ceiling).unref();
    })]);
    await page.click('#frame');
    await answer('by running', page.waitForFunction(() => window.consolePage.phase === 'running', null, { timeout: ceiling }));
    await page.waitForTimeout(500);
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(window.consolePage.phase)));
    assert.equal(await answer('with a frame', page.evaluate(frame)), 'running');
    await answer('the Full screen button', page.click('#fullscreen', { timeout: ceiling }));
    await answer('by going full screen', page.waitForFunction(() => document.fullscreenElement?.id === 'stage', null, { timeout: ceiling }));
    await answer('Alt+Enter', page.keyboard.press('Alt+Enter'));
    await answer('by leaving full screen', page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: ceiling }));
    assert.equal(await answer('with a frame', page.evaluate(frame)), 'running', 'the run goes on');
    await answer('by closing', page.close());
});

// Presses `key` until the trace shows `what`: the scenes poll for two keys in turn and drop
// the one that the poll does not test for, as they always did.
async function pressUntil(page, trace, key, test, what) {
    for (let tries = 0; tries < 20; tries++) {
        await page.keyboard.press(key);
        try {
            await waitForTrace(trace, test, what, 1500);
            return;
        } catch { /* the key came to the other poll */ }
    }
    throw new Error(`${key} never brought ${what}`);
}
const tookKey = (trace, key) => trace.filter((e) => e.ev === 'key' && e.key === key).length;

test('sawscene with real keys: the first key starts the page, space starts the saw, space again ends', async () => {
    const { page, trace } = await openPage(browser, server, 'sawscene', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    assert.match(await page.textContent('#message'), /Press a key or click/);
    await page.keyboard.press('Space'); // starts the page; not passed on
    await waitForTrace(trace, (e) => e.ev === 'call' && e.op === 'printLine', 'the caption');
    await page.waitForTimeout(300);
    assert.equal(tookKey(trace, ' '), 0, 'the key that started the page reached the program');
    assert.equal(await page.evaluate(() => window.consolePage.phase), 'running');

    await page.keyboard.press('Space');
    await waitForTrace(trace, (e) => e.ev === 'key' && e.key === ' ', 'the first space');
    const taken = trace.length;
    // The saw runs, paced by its inaudible tones.
    await waitForTrace(trace, (e) => trace.indexOf(e) > taken && e.ev === 'call' && e.op === 'playTone', 'the saw');
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.consolePage.phase), 'running');
    await page.keyboard.press('Space');
    assert.equal(await waitForEnd(page), 0);
    assert.equal(tookKey(trace, ' '), 2);
    assert.equal(trace.at(-1).ev, 'exit');
    assert.equal(trace.at(-1).how, 'end');
    assert.match(await page.textContent('#message'), /has ended/);
    assert.equal(await page.isVisible('#run-again'), true);
    await page.close();
});

test('closetfast with real keys: space bumps, 2 after the bump ends with the farewell', async () => {
    const { page, trace } = await openPage(browser, server, 'closetfast', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'call' && e.op === 'printLine', 'the caption');
    await pressUntil(page, trace, 'Space', (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press 2 to exit', 'the bump');
    await pressUntil(page, trace, '2', (e) => e.ev === 'exit', 'the end');
    assert.equal(await waitForEnd(page), 0);
    assert.ok(trace.some((e) => e.ev === 'call' && e.op === 'printLine' && /Bye-bye!$/.test(e.args[0])));
    assert.equal(trace.at(-1).how, 'end');
    await page.close();
});

test('keyorgan with real keys plays the right divisors and ends on 0', async () => {
    const { page, trace } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    // Octave 4 at start; d picks octave 0, l octave 6, g octave 2.
    const notes = [['1', 1139], ['d', null], ['1', 18356], ['l', null], ['7', 150], ['g', null], ['6', 2711]];
    const played = [];
    for (const [key, divisor] of notes) {
        await page.keyboard.press(key);
        await waitForTrace(trace, (e) => e.ev === 'key' && e.key === key && !played.includes(e), `the key ${key}`);
        played.push(trace.findLast((e) => e.ev === 'key' && e.key === key));
        if (divisor) await waitForTrace(trace, (e) => e.ev === 'entry' && e.kind === 1 && e.divisor === divisor, `divisor ${divisor}`);
    }
    const sounded = trace.filter((e) => e.ev === 'entry' && e.kind === 1).map((e) => e.divisor);
    assert.deepEqual(sounded, [1139, 18356, 150, 2711]);
    await page.keyboard.press('0');
    assert.equal(await waitForEnd(page), 0);
    assert.equal(trace.at(-1).how, 'end');
    await page.close();
});

// Ctrl+Break from the keyboard (Ctrl+Pause) and from the page's button, in a text program and
// in a graphics one: "*Break*", then the prompt, then the wait for any key.
const breaks = [
    { program: 'keyorgan', how: 'Ctrl+Pause', press: (page) => page.keyboard.press('Control+Pause') },
    { program: 'keyorgan', how: 'the button', press: (page) => page.click('#break') },
    { program: 'sawscene', how: 'the button', press: (page) => page.click('#break') },
];
for (const { program, how, press } of breaks) {
    test(`${program}: Ctrl+Break by ${how} shows *Break* and waits for a key`, async () => {
        const { page, trace } = await openPage(browser, server, program, { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
        await page.click('#frame');
        await waitForTrace(trace, (e) => (program === 'keyorgan' ? e.ev === 'start' : e.ev === 'call' && e.op === 'printLine'), 'the program under way');
        await press(page);
        await waitForTrace(trace, (e) => e.ev === 'text' && e.text === 'Hit any key to return to system', 'the prompt');
        const texts = trace.filter((e) => e.ev === 'text').map((e) => e.text);
        assert.deepEqual(texts.slice(0, 3), ['*Break*', '\n', 'Hit any key to return to system']);
        if (program === 'keyorgan') {
            await page.waitForFunction(() => /\*Break\*\s*\nHit any key to return to system/.test(window.consolePage.text));
        }
        await page.waitForTimeout(500);
        assert.equal(await page.evaluate(() => window.consolePage.phase), 'running', 'it waits for a key');
        await page.keyboard.press('x');
        assert.equal(await waitForEnd(page), 0);
        assert.equal(trace.at(-1).how, 'break');
        await page.close();
    });
}

// Settings the page refuses, each in one line naming it; each query otherwise asks for a
// quick run that would end with 0.
const badSettings = [
    [[['CONSOLE_CLOCK', 'sundial']], /: CONSOLE_CLOCK=sundial: real or virtual\.$/],
    [[['CONSOLE_CLOCK', 'virtual\u0000x']], /: CONSOLE_CLOCK: a NUL character in its value\.$/],
    [[['CONSOLE_CLOCK', 'virtual'], ['CONSOLE_CLOK', 'virtual']], /: CONSOLE_CLOK: not a setting; the settings are CONSOLE_CLOCK, .*, CONSOLE_VERBOSE\.$/],
    [[['CONSOLE_CLOCK', 'virtual'], ['console_speed', '2']], /: console_speed: not a setting/],
    [[['CONSOLE_CLOCK', 'virtual'], ['CONSOLE_\nX\u001b]2;title\u0007', '1']], /: CONSOLE_\\x0aX\\x1b]2;title\\x07: not a setting/],
    [[['CONSOLE_CLOCK', 'virtual'], ['CONSOLE_' + 'X'.repeat(5000), '1']], /: CONSOLE_X{52}\.\.\.: not a setting/],
    [[['CONSOLE_CLOCK', 'real'], ['CONSOLE_AUDIO', 'none'], ['CONSOLE_CLOCK', 'virtual']], /: CONSOLE_CLOCK: given twice\.$/],
];
test('a bad setting is shown on the page in one line, and the program does not start', async () => {
    for (const [query, expected] of badSettings) {
        const { page, trace } = await openPage(browser, server, 'tunebox', [...query, ['CONSOLE_TRACE', 'console']]);
        await page.click('#frame');
        assert.equal(await waitForEnd(page), 2, JSON.stringify(query));
        const message = await page.textContent('#message');
        assert.match(message, /^tunebox has ended before it started: tunebox: /);
        assert.match(message, expected);
        assert.doesNotMatch(message, /\n/);
        assert.deepEqual(trace, [], 'the program started');
        await page.close();
    }
});

test('the page runs its program again when asked', async () => {
    const { page } = await openPage(browser, server, 'tunebox', { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'capture' });
    await page.click('#frame');
    assert.equal(await waitForEnd(page), 0);
    const first = await pageSamples(page);
    await page.click('#run-again');
    await page.waitForFunction(() => window.consolePage.runs === 2 && window.consolePage.phase === 'ended', null, { timeout: 60000 });
    const second = await pageSamples(page);
    assert.equal(second.length, first.length);
    assert.ok(second.every((s, i) => s === first[i]));
    await page.close();
});

// What the page makes of WebAssembly and WebAudio, seen from inside it: how many times a
// program's code was compiled, and the memory of each instance, each audio context and
// worklet node, held weakly so that what a collection leaves shows what the page still holds.
function watchPageMakings() {
    const made = window.pageMakings = { compiled: 0, memories: [], contexts: [], nodes: [] };
    const { compile, compileStreaming, instantiate, instantiateStreaming } = WebAssembly;
    const keep = (result) => {
        const exports = (result.instance || result).exports;
        for (const value of Object.values(exports)) if (value instanceof WebAssembly.Memory) made.memories.push(new WeakRef(value));
        return result;
    };
    WebAssembly.compile = (...args) => (made.compiled++, compile(...args));
    WebAssembly.compileStreaming = (...args) => (made.compiled++, compileStreaming(...args));
    WebAssembly.instantiate = (what, ...args) => {
        if (!(what instanceof WebAssembly.Module)) made.compiled++;
        return instantiate(what, ...args).then(keep);
    };
    WebAssembly.instantiateStreaming = (...args) => (made.compiled++, instantiateStreaming(...args).then(keep));
    for (const [name, list] of [['AudioContext', made.contexts], ['AudioWorkletNode', made.nodes]]) {
        const Original = window[name];
        window[name] = class extends Original {
            constructor(...args) {
                super(...args);
                list.push(new WeakRef(this));
            }
        };
    }
}

test('running again compiles the program once and releases what the runs before held', async () => {
    const { page } = await openPage(browser, server, 'keyorgan', { CONSOLE_CLOCK: 'virtual', CONSOLE_KEYS: '100 1\n200 0\n' },
                                    watchPageMakings);
    const cdp = await page.context().newCDPSession(page);
    const held = async () => {
        await cdp.send('HeapProfiler.collectGarbage');
        const { jsEventListeners } = await cdp.send('Memory.getDOMCounters');
        const live = await page.evaluate(() => {
            const { compiled, memories, contexts, nodes } = window.pageMakings;
            const alive = (list) => list.filter((ref) => ref.deref()).length;
            return { compiled, memories: alive(memories), contexts: alive(contexts), nodes: alive(nodes) };
        });
        return { ...live, jsEventListeners };
    };
    await page.click('#frame');
    assert.equal(await waitForEnd(page), 0);
    // At most the ended run's memory stays; one audio graph serves every run.
    const first = await held();
    assert.deepEqual({ ...first, memories: Math.min(first.memories, 1), jsEventListeners: 0 },
                     { compiled: 1, memories: first.memories, contexts: 1, nodes: 1, jsEventListeners: 0 });
    const runs = 12;
    for (let run = 2; run <= runs; run++) {
        // Once, long enough for the speaker's worklet to rest and a fresh one to take over.
        if (run === runs / 2) await page.waitForTimeout(2500);
        await page.click('#run-again');
        await page.waitForFunction((n) => window.consolePage.runs === n && window.consolePage.phase === 'ended', run);
    }
    assert.equal(await page.evaluate(() => window.consolePage.exitCode), 0);
    assert.deepEqual(await held(), first, `after ${runs} runs`);
    await page.close();
});

// The page's keys as the window's key texts, read back from keyorgan's trace (every key
// that pollKey returns is traced): scan codes for keys without a character, control codes
// with Ctrl, code page 866 for Cyrillic text.
const keyTexts = [
    ['F1', '\u0000;'], ['Shift+F1', '\u0000T'], ['ArrowUp', '\u0000H'], ['Control+ArrowLeft', '\u0000s'],
    ['Delete', '\u0000S'], ['Alt+KeyX', '\u0000-'], ['Alt+Digit1', '\u0000x'], ['Shift+Tab', '\u0000\u000f'],
    ['Control+KeyC', '\u0003'], ['Enter', '\r'], ['Escape', '\u001b'], ['Backspace', '\b'],
    ['Shift+KeyQ', 'Q'],
    // A Russian layout, as the DevTools protocol types it: the text, and with Ctrl the
    // letter of the key's position.
    [{ key: 'Ж', code: 'Semicolon', modifiers: 8 }, '\u0086'], [{ key: 'ё', code: 'Backquote' }, '\u00f1'],
    [{ key: 'с', code: 'KeyC', modifiers: 2 }, '\u0003'],
];
async function pressKey(page, cdp, key) {
    if (typeof key === 'string') return page.keyboard.press(key);
    const ctrl = (key.modifiers ?? 0) & 2;
    const down = { type: 'keyDown', key: key.key, code: key.code, modifiers: key.modifiers ?? 0 };
    await cdp.send('Input.dispatchKeyEvent', ctrl ? down : { ...down, text: key.key });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: key.key, code: key.code, modifiers: key.modifiers ?? 0 });
}
test('the page\'s keys give the window\'s key texts', async () => {
    const { page, trace } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    const cdp = await page.context().newCDPSession(page);
    for (const [key, text] of keyTexts) {
        const name = JSON.stringify(key);
        const before = trace.length;
        await pressKey(page, cdp, key);
        await waitForTrace(trace, (e) => trace.indexOf(e) >= before && e.ev === 'key', `the key ${name}`);
        assert.equal(trace.slice(before).find((e) => e.ev === 'key').key, text, name);
    }
    await page.keyboard.press('0');
    assert.equal(await waitForEnd(page), 0);
    await page.close();
});

test('the Pause button holds keyorgan until a key, which is discarded', async () => {
    const { page, trace } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    await page.click('#pause');
    await waitForTrace(trace, (e) => e.ev === 'pause', 'the pause');
    await page.keyboard.press('0'); // ends the pause, not the program
    await waitForTrace(trace, (e) => e.ev === 'resume', 'the end of the pause');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.consolePage.phase), 'running');
    assert.equal(tookKey(trace, '0'), 0);
    await page.keyboard.press('0');
    assert.equal(await waitForEnd(page), 0);
    await page.close();
});

// What the page shows: every screen pixel as a square of whole device pixels in its own
// colour, the scale chosen by the room the page has; Alt+Enter shows the screen full size.
test('the canvas is scaled by whole numbers, pixel for pixel, and Alt+Enter goes full screen', async () => {
    for (const [width, height, scale] of [[1300, 1000, 1], [1400, 1160, 2]]) {
        const { page, trace } = await openPage(browser, server, 'sawscene', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none', CONSOLE_SHOTS: 'canvas' });
        await page.setViewportSize({ width, height });
        await page.click('#frame');
        await waitForTrace(trace, (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press space!', 'the caption');
        await page.waitForTimeout(200); // the next frame paints it
        const box = await page.evaluate(() => {
            const canvas = document.getElementById('screen');
            return { width: canvas.style.width, height: canvas.style.height, rendering: getComputedStyle(canvas).imageRendering };
        });
        assert.deepEqual(box, { width: `${640 * scale}px`, height: `${480 * scale}px`, rendering: 'pixelated' });
        const at = await page.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return { x: r.x, y: r.y };
        });
        const shown = decodePng(await page.screenshot({ clip: { ...at, width: 640 * scale, height: 480 * scale } }));
        const canvas = await page.evaluate(() => {
            const c = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
            let text = '';
            for (let i = 0; i < c.length; i += 4) text += String.fromCharCode(c[i], c[i + 1], c[i + 2]);
            return btoa(text);
        });
        const expected = Buffer.from(canvas, 'base64');
        assert.equal(shown.width, 640 * scale);
        let differing = 0;
        for (let y = 0; y < shown.height; y++) {
            for (let x = 0; x < shown.width; x++) {
                const s = (y * shown.width + x) * 3, e = (Math.floor(y / scale) * 640 + Math.floor(x / scale)) * 3;
                if (shown.rgb[s] !== expected[e] || shown.rgb[s + 1] !== expected[e + 1] || shown.rgb[s + 2] !== expected[e + 2]) differing++;
            }
        }
        assert.equal(differing, 0, `device pixels unlike their screen pixel at scale ${scale}`);
        assert.ok(expected.some((v) => v !== 0), 'the picture is not blank');
        if (scale === 2) {
            await page.keyboard.press('Alt+Enter');
            await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
            await page.keyboard.press('Alt+Enter');
            await page.waitForFunction(() => document.fullscreenElement === null);
            assert.equal(tookKey(trace, '\r'), 0, 'Alt+Enter reached the program');
        }
        await page.close();
    }
});
