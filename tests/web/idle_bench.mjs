// A benchmark, not a test: the processor time of the page's renderer process while sawscene
// waits for its space bar (10 s), read from Chromium's own process figures; and in keyorgan,
// from each key's keydown to the moment its note leaves for the speakers (the AudioWorklet's
// output time stamp, the output latency included). Prints figures and asserts nothing. Run after tools/web.sh and the test set-up (tools/test.sh web):
//   node tests/web/idle_bench.mjs [SECONDS]
import { startServer, startBrowser, openPage, waitForTrace } from './harness.mjs';

const seconds = Number(process.argv[2] || 10);
const server = await startServer();
const browser = await startBrowser();
try {
    const cdp = await browser.context.browser().newBrowserCDPSession();
    const rendererTime = async () => {
        const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
        return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
    };
    for (const audio of ['device', 'none']) {
        const { page, trace } = await openPage(browser, server, 'sawscene', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: audio });
        await page.click('#frame');
        await waitForTrace(trace, (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press space!', 'the caption');
        await page.waitForTimeout(1000);
        const before = await rendererTime();
        const start = Date.now();
        await page.waitForTimeout(seconds * 1000);
        const used = (await rendererTime()) - before;
        const wall = (Date.now() - start) / 1000;
        console.log(`sawscene waiting for space, CONSOLE_AUDIO=${audio}: renderer ${used.toFixed(2)} s of processor in ${wall.toFixed(1)} s (${(100 * used / wall).toFixed(1)} % of one core)`);
        await page.close();
    }

    const { page, trace } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    await page.waitForTimeout(1000);
    for (let i = 0; i < 10; i++) {
        await page.keyboard.press(String(1 + (i % 7)));
        await page.waitForTimeout(700); // the note (0.5 s) and then silence
    }
    const { keysPressed, soundsBegan, audioLatency } = await page.evaluate(() => window.consolePage);
    const delays = keysPressed.map((k, i) => soundsBegan[i] - k).filter((d) => Number.isFinite(d));
    if (delays.length === keysPressed.length) {
        delays.sort((a, b) => a - b);
        console.log(`keyorgan, key to sound over ${delays.length} notes: median ${delays[delays.length >> 1].toFixed(1)} ms, ` +
                    `least ${delays[0].toFixed(1)} ms, most ${delays.at(-1).toFixed(1)} ms; of which WebAudio's own ` +
                    `latency ${audioLatency.base.toFixed(1)} + ${audioLatency.output.toFixed(1)} ms`);
    } else {
        console.log(`keyorgan, key to sound: ${keysPressed.length} keys but ${soundsBegan.length} sounds heard`);
    }
    await page.close();
} finally {
    await browser.close();
    server.stop();
}
