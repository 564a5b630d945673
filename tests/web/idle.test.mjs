// A page whose program waits for a key sleeps in the browser until one comes: it sets no
// timers and posts no messages to itself meanwhile, and the key that comes is taken at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, waitForTrace, sharePages } from './harness.mjs';

let server, browser;
sharePages((started, opened) => {
    server = started;
    browser = opened;
});

// Counts what wakes the page's thread: timers, frames and messages the page posts to itself.
function countWakeUps() {
    window.wakeUps = 0;
    const counted = (f) => function (...args) {
        window.wakeUps += 1;
        return f.apply(this, args);
    };
    window.setTimeout = counted(window.setTimeout);
    window.requestAnimationFrame = counted(window.requestAnimationFrame);
    MessagePort.prototype.postMessage = counted(MessagePort.prototype.postMessage);
}

// Waiting a poll at a time wakes the page some 250 times a second; asleep it wakes for
// nothing. A few are allowed for what the browser itself does.
const kMostWakeUps = 20;

const waits = [
    { program: 'sawscene', audio: 'none', waiting: (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press space!',
      key: 'Space', took: (e) => e.ev === 'key' && e.key === ' ' },
    { program: 'keyorgan', audio: 'none', waiting: (e) => e.ev === 'start', key: '3', took: (e) => e.ev === 'entry' },
    { program: 'keyorgan', audio: 'capture', waiting: (e) => e.ev === 'start', key: '3', took: (e) => e.ev === 'entry' },
];

for (const { program, audio, waiting, key, took } of waits) {
    test(`${program} with CONSOLE_AUDIO=${audio} sleeps while it waits for a key, and the key wakes it`, async () => {
        const { page, trace } = await openPage(browser, server, program, { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: audio },
                                               countWakeUps);
        await page.click('#frame');
        await waitForTrace(trace, waiting, 'the wait for a key');
        await page.waitForTimeout(1500); // a second of silence is still handed over
        const before = await page.evaluate(() => window.wakeUps);
        await page.waitForTimeout(2000);
        const woken = (await page.evaluate(() => window.wakeUps)) - before;
        assert.ok(woken <= kMostWakeUps, `the page woke ${woken} times in 2 s of waiting`);
        await page.keyboard.press(key);
        await waitForTrace(trace, took, 'the key taken');
        await page.close();
    });
}
