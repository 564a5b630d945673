// The pages on a phone (390x844 CSS px, touch): the viewport, the picture shrunk into it, the
// keys on the screen that each program's list makes, played by taps against the native
// program typed at the same times, the piano's keys lit in time with the sound, full screen
// with the keys in reach, and what is left to press after the end. One case on a desktop: its
// keys shown and hidden by the Keys button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { top, startServer, startBrowser, openPage, waitForEnd, waitForTrace, runNative, pageSamples, ceiling } from './harness.mjs';

let server, phone, desktop;
before(async () => {
    server = await startServer();
    phone = await startBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    desktop = await startBrowser();
});
after(async () => {
    await phone?.close();
    await desktop?.close();
    server?.stop();
});

// Each program's keys on the screen, from the list the build writes them from.
const programs = readFileSync(join(top, 'programs.txt'), 'utf8').split('\n')
    .filter((line) => line.trim() && !line.startsWith('#'))
    .map((line) => {
        const [name, , keys] = line.split(' ');
        const items = keys.split(',').map((item) => item.split(':'));
        return { name, tokens: items.filter(([token]) => token).map(([token]) => token),
                 shownOnly: items.filter(([token]) => !token).map(([, note]) => note) };
    });

const tap = (page, token) => page.tap(`button[data-key="${token}"]`);
// Taps `token` until the trace shows `what`, for a program that drops some keys.
async function tapUntil(page, trace, token, seen, what) {
    for (let tries = 0; tries < 20; tries++) {
        await tap(page, token);
        try {
            return await waitForTrace(trace, seen, what, 1500);
        } catch { /* the key was dropped */ }
    }
    throw new Error(`${token} never brought ${what}`);
}
const tookKey = (trace, key) => trace.filter((e) => e.ev === 'key' && e.key === key).length;
const clocksPerMs = 1193180 / 1000;
// How late a light may be: a frame, and a scheduler's late wake-up on a busy machine.
const frameAndWakeUp = 1000 / 60 + 25;

// The note a divisor sounds, in equal temperament from A at 440 Hz; none for silence.
const noteNames = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
function noteOf(divisor) {
    if (divisor <= 18) return null;
    const fromA = Math.round(12 * Math.log2(1193180 / divisor / 440));
    return noteNames[(((fromA + 9) % 12) + 12) % 12];
}

// Every change of a piano key's light, with the performance.now() at which it was made. A
// record has the value before; the value after is the next record's before, or the class now.
function watchLights() {
    window.lights = [];
    const lit = (classes) => (classes || '').split(' ').includes('lit');
    new MutationObserver((records) => {
        const at = performance.now();
        records.forEach((record, i) => {
            const key = record.target;
            if (key.dataset?.note === undefined) return;
            const next = records.slice(i + 1).find((later) => later.target === key);
            const after = next ? lit(next.oldValue) : key.classList.contains('lit');
            if (after !== lit(record.oldValue)) window.lights.push({ note: key.dataset.note, lit: after, at });
        });
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    // And each note the page gives the keys, with its time and when it was given: a page
    // held up by a busy machine learns of a note late, and lights it at once then.
    window.told = [];
    let keypad;
    Object.defineProperty(window, 'consoleKeypad', {
        get: () => keypad,
        set(value) {
            const note = value.note;
            value.note = (divisor, at) => {
                window.told.push({ divisor, at, told: performance.now() });
                note(divisor, at);
            };
            keypad = value;
        },
    });
}

// The notes given to the keys whose light changes, in the order of the changes: each the
// time its light was due, or the time it was given if that came later.
async function lightsDue(page) {
    const told = await page.evaluate(() => window.told);
    const due = [];
    let lit = null;
    for (const { divisor, at, told: given } of told) {
        const note = noteOf(divisor);
        if (note === lit) continue;
        if (lit) due.push({ at, given });
        if (note) due.push({ at, given });
        lit = note;
    }
    return due;
}

// The changes of light the speaker's trace calls for: a key lit at each entry of a new note,
// the one before put out at each other entry or at the sound's end; times in trace clocks.
function lightsOfTrace(trace) {
    const changes = [];
    let lit = null;
    for (const e of trace) {
        if (e.ev !== 'entry' && e.ev !== 'soundOff') continue;
        const note = e.ev === 'entry' ? noteOf(e.divisor) : null;
        if (note === lit) continue;
        if (lit) changes.push({ note: lit, lit: false, t: e.t });
        if (note) changes.push({ note, lit: true, t: e.t });
        lit = note;
    }
    return changes;
}

// A box within the viewport.
async function inView(page, selector) {
    return page.$eval(selector, (element) => {
        const r = element.getBoundingClientRect();
        return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    });
}

test('on a phone every page fits: its width, no sideways scroll, the whole picture in view at 640x480 throughout, a button of 44x44 or more for each key', async () => {
    const index = await phone.context.newPage();
    await index.goto(`${server.url}/index.html`);
    assert.deepEqual(await index.evaluate(() => [innerWidth, document.documentElement.scrollWidth <= innerWidth]), [390, true], 'index.html');
    await index.close();
    for (const { name, tokens, shownOnly } of programs) {
        const { page, trace } = await openPage(phone, server, name, { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
        const layout = () => page.evaluate(() => {
            const canvas = document.getElementById('screen');
            const r = canvas.getBoundingClientRect();
            return { width: innerWidth, scrolls: document.documentElement.scrollWidth > innerWidth,
                     canvas: [canvas.width, canvas.height], box: [r.left, r.top, r.width, r.height] };
        });
        const waiting = await layout();
        assert.equal(waiting.width, 390, `${name}: the page's width is the phone's`);
        assert.equal(waiting.scrolls, false, `${name}: the page scrolls sideways`);
        assert.deepEqual(waiting.canvas, [640, 480], name);
        assert.ok(await inView(page, '#screen'), `${name}: the picture leaves the viewport`);
        assert.ok(Math.abs(waiting.box[2] / waiting.box[3] - 4 / 3) < 0.01, `${name}: the picture keeps its shape`);

        for (const token of [...tokens, 'break', 'pause']) {
            const buttons = await page.$$(`button[data-key="${token}"]`);
            assert.equal(buttons.length, 1, `${name}: one button for ${token}`);
            assert.ok(await buttons[0].isVisible(), `${name}: ${token} is shown`);
            const box = await buttons[0].boundingBox();
            assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${token} is ${box.width}x${box.height}`);
            assert.ok(await inView(page, `button[data-key="${token}"]`), `${name}: ${token} in view`);
        }
        for (const note of shownOnly) {
            assert.equal(await page.$$eval(`#keypad [data-note="${note}"]:not(button)`, (keys) => keys.length), 1, `${name}: ${note}`);
        }

        await tap(page, 'pause'); // starts the program, and only that
        await waitForTrace(trace, (e) => (name === 'keyorgan' || name === 'tunebox' ? e.ev === 'start' : e.ev === 'call' && e.op === 'printLine'),
                           `${name} under way`);
        await page.waitForTimeout(100);
        assert.deepEqual(await layout(), waiting, `${name}: the page moved once the program ran`);
        assert.ok(!trace.some((e) => e.ev === 'pause'), `${name}: the first tap paused it`);
        await page.close();
    }
});

test('on a phone the scenes are started and played by taps on their keys', async () => {
    const saw = await openPage(phone, server, 'sawscene', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await tap(saw.page, 'space'); // starts the page, and the saw: a key on the screen is passed on
    await waitForTrace(saw.trace, (e) => e.ev === 'key' && e.key === ' ', 'the first space');
    await waitForTrace(saw.trace, (e) => e.ev === 'call' && e.op === 'playTone', 'the saw');
    await tap(saw.page, 'space');
    assert.equal(await waitForEnd(saw.page), 0);
    assert.equal(tookKey(saw.trace, ' '), 2);
    assert.equal(saw.trace.at(-1).how, 'end');
    await saw.page.close();

    // The closet drops a key that its current poll does not test for.
    const { page, trace } = await openPage(phone, server, 'closetfast', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await tapUntil(page, trace, 'space', (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press 2 to exit', 'the bump');
    await tapUntil(page, trace, '2', (e) => e.ev === 'exit', 'the end');
    assert.equal(await waitForEnd(page), 0);
    assert.ok(trace.some((e) => e.ev === 'call' && e.op === 'printLine' && /Bye-bye!$/.test(e.args[0])));
    await page.close();
});

// The notes in a run of samples: each stretch of sound without 5 ms of silence in it, with its
// first sample, its length and the mean period of its wave, from the times it rises through
// half its height (the band-limited edges ring, near the top and bottom only).
function notesOf(samples) {
    const notes = [];
    for (let i = 0; i < samples.length;) {
        if (samples[i] === 0) {
            i++;
            continue;
        }
        let end = i + 1, height = 0;
        for (let j = i + 1; j < samples.length && j - end < 240; j++) {
            if (samples[j] !== 0) end = j + 1;
            height = Math.max(height, Math.abs(samples[j]));
        }
        const rises = [];
        let high = samples[i] > 0;
        for (let j = i; j < end; j++) {
            if (!high && samples[j] > height / 2) rises.push(j);
            if (samples[j] > height / 2) high = true;
            else if (samples[j] < -height / 2) high = false;
        }
        notes.push({ start: i, length: end - i, period: (rises.at(-1) - rises[0]) / (rises.length - 1) });
        i = end;
    }
    return notes;
}

// A tap arrives in real time, so the native run cannot be told when it came; it gets each key
// at the clock time at which the page's program took it. Their polls fall on different
// clocks then, and the page's clock catches up with real time now and then, so each note
// starts as much later or earlier than the native one as its first entry's time differs;
// and the wave's first edge after the entry comes up to half its period later, by its phase
// then. The notes are compared by pitch, and by length and start within that half period.
const noteEntries = (trace) => trace.filter((e) => e.ev === 'entry' && e.kind === 1 && e.divisor > 18).map((e) => e.t);
const samplesPerClock = 48000 / 1193180;

test('the organ played by taps sounds as the same keys typed natively at those times, and its keys light with the sound', async () => {
    const { page, trace } = await openPage(phone, server, 'keyorgan', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'capture' },
                                           watchLights);
    const taps = ['1', '3', 'g', '5', 'l', '7', '2', '0'];
    for (const token of taps) {
        const before = tookKey(trace, token);
        await tap(page, token); // the first one starts the program and plays its note
        await waitForTrace(trace, (e) => tookKey(trace, token) > before, `the key ${token}`);
        await page.waitForTimeout(200);
    }
    assert.equal(await waitForEnd(page), 0);
    const keys = trace.filter((e) => e.ev === 'key');
    assert.deepEqual(keys.map((e) => e.key), taps, 'the keys the program took');

    const script = keys.map((e) => `${(e.t / clocksPerMs).toFixed(4)} ${e.key}\n`).join('');
    const typed = runNative('keyorgan', script);
    const native = notesOf(typed.samples);
    const tapped = notesOf(await pageSamples(page));
    const entries = [noteEntries(trace), noteEntries(typed.trace)];
    assert.equal(native.length, 5, 'the native run played a note a note key');
    assert.equal(tapped.length, native.length, 'as many notes as the native run');
    assert.deepEqual(entries.map((d) => d.length), [5, 5]);
    for (let i = 0; i < native.length; i++) {
        const what = `note ${i + 1}: ` + JSON.stringify({ tapped: tapped[i], native: native[i] });
        assert.ok(Math.abs(tapped[i].period / native[i].period - 1) < 0.002, what);
        const phase = native[i].period / 2 + 6; // at most 43 samples here, half a tick
        assert.ok(Math.abs(tapped[i].length - native[i].length) <= phase, what);
        const later = (entries[0][i] - entries[1][i]) * samplesPerClock;
        assert.ok(Math.abs(tapped[i].start - native[i].start - later) <= phase, `${what}, the page's note ${later.toFixed(1)} samples later`);
    }

    // Each key lit at its note's entry on the page's clock, and put out at the next, within a frame.
    const origin = await page.evaluate(() => window.consolePage.clockOrigin);
    const lights = await page.evaluate(() => window.lights);
    const expected = lightsOfTrace(trace);
    assert.equal(expected.filter((c) => c.lit).length, 5);
    assert.deepEqual(lights.map(({ note, lit }) => ({ note, lit })), expected.map(({ note, lit }) => ({ note, lit })));
    const due = await lightsDue(page);
    assert.equal(due.length, expected.length);
    for (let i = 0; i < expected.length; i++) {
        const early = lights[i].at - (origin + expected[i].t / clocksPerMs);
        const late = lights[i].at - Math.max(origin + expected[i].t / clocksPerMs, due[i].given);
        assert.ok(early >= -1 && late <= frameAndWakeUp, `${expected[i].note} ${expected[i].lit ? 'lit' : 'put out'} ${early.toFixed(1)} ms after its time, ${late.toFixed(1)} ms after it could`);
    }

    // After the end only Run again (and full screen, and the Keys button) are left to press.
    const disabled = () => page.$$eval('button', (buttons) => Object.fromEntries(buttons.filter((b) => !b.hidden)
        .map((b) => [b.dataset.key || b.id, b.disabled])));
    const ended = await disabled();
    for (const token of [...taps, 'break', 'pause']) assert.equal(ended[token], true, `${token} after the end`);
    assert.deepEqual([ended['run-again'], ended.fullscreen, ended['show-keys']], [false, false, false]);
    await page.tap('#run-again');
    await page.waitForFunction(() => window.consolePage.runs === 2 && window.consolePage.phase === 'running');
    assert.ok(Object.values(await disabled()).every((d) => !d), 'every button acts while it runs again');
    await tap(page, '0');
    assert.equal(await waitForEnd(page), 0);
    await page.close();
});

test('with WebAudio the organ\'s key lights when its note begins to play', async () => {
    const { page } = await openPage(phone, server, 'keyorgan', {}, watchLights);
    for (const token of ['1', '5', '3']) {
        await tap(page, token);
        await page.waitForTimeout(400);
    }
    await tap(page, '0');
    assert.equal(await waitForEnd(page), 0);
    const { soundsBegan, lights } = await page.evaluate(() => ({ soundsBegan: window.consolePage.soundsBegan, lights: window.lights }));
    const lit = lights.filter((l) => l.lit);
    assert.deepEqual(lit.map((l) => l.note), ['C', 'G', 'E']);
    assert.equal(soundsBegan.length, 3, 'three sounds after silence');
    const given = (await lightsDue(page)).filter((_, i) => lights[i].lit).map((d) => d.given);
    for (let i = 0; i < lit.length; i++) {
        const early = lit[i].at - soundsBegan[i];
        const late = lit[i].at - Math.max(soundsBegan[i], given[i]);
        assert.ok(early >= -1 && late <= frameAndWakeUp, `${lit[i].note} lit ${early.toFixed(1)} ms after it began to sound, ${late.toFixed(1)} ms after it could`);
    }
    await page.close();
});

test('without sound on virtual time tunebox lights the notes of its melody in turn, the sharps too', async () => {
    const { page, trace } = await openPage(phone, server, 'tunebox', { CONSOLE_CLOCK: 'virtual', CONSOLE_AUDIO: 'none', CONSOLE_TRACE: 'console' },
                                           watchLights);
    await page.tap('#frame');
    assert.equal(await waitForEnd(page), 0);
    const lights = await page.evaluate(() => window.lights);
    const expected = lightsOfTrace(trace).map(({ note, lit }) => ({ note, lit }));
    assert.ok(expected.some((c) => c.note === 'G#'), 'the melody has a sharp');
    assert.deepEqual(lights.map(({ note, lit }) => ({ note, lit })), expected);
    await page.close();
});

test('in full screen on a phone the picture, the keys and the buttons are in view and take taps', async () => {
    const { page, trace } = await openPage(phone, server, 'keyorgan', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: 'none' });
    await page.tap('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
    await page.waitForTimeout(100);
    for (const selector of ['#screen', 'button[data-key="1"]', 'button[data-key="0"]', 'button[data-key="l"]', '#break', '#fullscreen']) {
        assert.ok(await inView(page, selector), `${selector} in view`);
        const onTop = await page.$eval(selector, (element) => {
            const r = element.getBoundingClientRect();
            return element.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        });
        assert.ok(onTop, `${selector} can be tapped`);
    }
    await tap(page, '1');
    await waitForTrace(trace, (e) => e.ev === 'key' && e.key === '1', 'the key 1');
    await page.tap('#break');
    await waitForTrace(trace, (e) => e.ev === 'text' && e.text === 'Hit any key to return to system', 'the prompt');
    // The prompt drops the keys of its first 0.17 s.
    await tapUntil(page, trace, '0', (e) => e.ev === 'exit', 'the end');
    assert.equal(await waitForEnd(page), 0);
    assert.equal(trace.at(-1).how, 'break');
    await page.close();
});

test('on a desktop the keys stay hidden until the Keys button shows them; the piano shows throughout', async () => {
    const { page } = await openPage(desktop, server, 'keyorgan', { CONSOLE_AUDIO: 'none' });
    const shown = () => Promise.all(['1', 'd', '0'].map((k) => page.isVisible(`[data-key="${k}"]`)));
    const pressed = () => page.getAttribute('#show-keys', 'aria-pressed');
    assert.deepEqual([await shown(), await pressed()], [[true, false, false], 'false']);
    await page.click('#show-keys');
    assert.deepEqual([await shown(), await pressed()], [[true, true, true], 'true']);
    await page.click('#show-keys');
    assert.deepEqual([await shown(), await pressed()], [[true, false, false], 'false']);
    assert.equal(await page.evaluate(() => window.consolePage.phase), 'waiting', 'the Keys button started the program');
    await page.close();
});
