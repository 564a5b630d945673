// A benchmark, not a test: the processor time of the page's renderer process while sawscene
// waits for its space bar (10 s), read from Chromium's own process figures, beside a page
// whose canvas stands still (with an AudioContext running, and without); and in keyorgan,
// from each key's keydown to the moment its note leaves for the speakers (the AudioWorklet's
// output time stamp, the output latency included), beside a plain page that starts an
// oscillator at each keydown; and the time from navigation to the first paint and to ready,
// with the bytes fetched, beside a plain page. Prints figures and asserts nothing. Run after tools/web.sh and the test set-up (tools/test.sh web):
//   node tests/web/idle_bench.mjs [SECONDS]
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, startBrowser, openPage, waitForTrace, webDir } from './harness.mjs';

const seconds = Number(process.argv[2] || 10);
const server = await startServer();
const browser = await startBrowser();
try {
    const cdp = await browser.context.browser().newBrowserCDPSession();
    const rendererTime = async () => {
        const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
        return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
    };
    // Processor time of the renderers over `seconds`, after a second to settle.
    const measure = async () => {
        await new Promise((done) => setTimeout(done, 1000));
        const before = await rendererTime();
        const start = Date.now();
        await new Promise((done) => setTimeout(done, seconds * 1000));
        const used = (await rendererTime()) - before;
        return { used, wall: (Date.now() - start) / 1000 };
    };
    const percent = ({ used, wall }) => 100 * used / wall;
    // The peer: a page whose 640x480 canvas was painted once and stands still, with an
    // AudioContext running (a silent source through it) or none.
    const peerPage = async (sound) => {
        const page = await browser.context.newPage();
        await page.goto(server.url + '/index.html');
        await page.evaluate(() => {
            document.body.textContent = '';
            const canvas = document.createElement('canvas');
            canvas.width = 640;
            canvas.height = 480;
            document.body.append(canvas);
            const context = canvas.getContext('2d');
            context.fillStyle = '#000';
            context.fillRect(0, 0, 640, 480);
            context.fillStyle = '#fff';
            context.fillText('Press space!', 8, 32);
            canvas.addEventListener('click', () => {
                const audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
                const source = new ConstantSourceNode(audio, { offset: 0 });
                source.connect(audio.destination);
                source.start();
                audio.resume();
            });
        });
        if (sound) await page.click('canvas');
        return page;
    };
    for (const audio of ['device', 'none']) {
        const { page, trace } = await openPage(browser, server, 'sawscene', { CONSOLE_TRACE: 'console', CONSOLE_AUDIO: audio });
        await page.click('#frame');
        await waitForTrace(trace, (e) => e.ev === 'call' && e.op === 'printLine' && e.args[0] === 'Press space!', 'the caption');
        const ours = await measure();
        await page.close();
        const peer = await peerPage(audio === 'device');
        const theirs = await measure();
        await peer.close();
        console.log(`sawscene waiting for space, CONSOLE_AUDIO=${audio}: renderer ${percent(ours).toFixed(1)} % of one core ` +
                    `(${ours.used.toFixed(2)} s in ${ours.wall.toFixed(1)} s); the still canvas${audio === 'device' ? ' with an AudioContext running' : ''}: ` +
                    `${percent(theirs).toFixed(1)} %; ratio ${(percent(ours) / Math.max(percent(theirs), 0.01)).toFixed(2)}`);
    }

    // From navigation to the first paint and to the page's being ready for its first key, and
    // the bytes a visitor has fetched by then and once the program runs, beside a plain page
    // (a canvas and a line of text) loaded the same way.
    const loading = async (page, url) => {
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
        return page.evaluate(() => {
            const paint = performance.getEntriesByName('first-contentful-paint')[0].startTime;
            const navigation = performance.getEntriesByType('navigation')[0];
            const bytes = navigation.transferSize + performance.getEntriesByType('resource').reduce((sum, r) => sum + r.transferSize, 0);
            return { paint, ready: navigation.loadEventEnd, bytes };
        });
    };
    for (const program of ['sawscene', 'keyorgan']) {
        // Each in a context of its own, so that nothing comes from the cache.
        const fresh = await browser.context.browser().newContext();
        const page = await fresh.newPage();
        const ours = await loading(page, `${server.url}/${program}.html`);
        await fresh.close();
        // The first key loads the program's module; after the first visit the service worker
        // fetches the rest of the site in the background, to keep it offline.
        const module = statSync(join(webDir, program + '.wasm')).size;
        const site = readdirSync(webDir, { recursive: true }).map((file) => statSync(join(webDir, file)))
            .filter((file) => file.isFile()).reduce((sum, file) => sum + file.size, 0);
        const other = await browser.context.browser().newContext();
        const plain = await other.newPage();
        await plain.route('**/plain.html', (route) => route.fulfill({
            contentType: 'text/html',
            body: '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>plain</title></head><body>' +
                  '<p>Press a key</p><canvas width="640" height="480"></canvas></body></html>',
        }));
        const theirs = await loading(plain, `${server.url}/plain.html`);
        await other.close();
        console.log(`${program}'s page: first paint ${ours.paint.toFixed(0)} ms, ready ${ours.ready.toFixed(0)} ms, ` +
                    `${ours.bytes} bytes fetched to be ready, ${module} more at the first key (its WebAssembly), and the ` +
                    `service worker's ${site} of the whole site in the background once the page is up; a plain page's first ` +
                    `paint ${theirs.paint.toFixed(0)} ms (ratio ${(ours.paint / theirs.paint).toFixed(2)})`);
    }

    const { page, trace } = await openPage(browser, server, 'keyorgan', { CONSOLE_TRACE: 'console' });
    await page.click('#frame');
    await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
    await page.waitForTimeout(1000);
    // Ten notes 0.7 s apart (the note, 0.5 s, and then silence), and three after 3 s of silence.
    const gaps = [...Array(10).fill(700), 3000, 3000, 3000];
    const play = async (page) => {
        for (const [i, gap] of gaps.entries()) {
            await page.keyboard.press(String(1 + (i % 7)));
            await page.waitForTimeout(gap);
        }
    };
    await play(page);
    const ours = await page.evaluate(() => window.consolePage);
    await page.close();

    // The peer: a plain page that starts an oscillator at each keydown, timed the same way
    // (the audio time its first sample has, through the output time stamp).
    const peer = await browser.context.newPage();
    await peer.goto(server.url + '/index.html');
    await peer.evaluate(() => {
        const figures = { keysPressed: [], soundsBegan: [] };
        window.peerFigures = figures;
        let audio = null;
        document.addEventListener('click', () => {
            audio ??= new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
            audio.resume();
        });
        document.addEventListener('keydown', (event) => {
            figures.keysPressed.push(event.timeStamp);
            const oscillator = new OscillatorNode(audio, { type: 'square', frequency: 440 });
            oscillator.connect(audio.destination);
            const at = audio.currentTime;
            oscillator.start(at);
            oscillator.stop(at + 0.5);
            const stamp = audio.getOutputTimestamp();
            figures.soundsBegan.push(stamp.performanceTime + (at - stamp.contextTime) * 1000);
            figures.audioLatency = { base: audio.baseLatency * 1000, output: audio.outputLatency * 1000 };
        });
    });
    await peer.click('body');
    await peer.waitForTimeout(1000);
    await play(peer);
    const theirs = await peer.evaluate(() => window.peerFigures);
    await peer.close();

    const median = ({ keysPressed, soundsBegan }, from, to) => {
        const delays = keysPressed.slice(from, to).map((k, i) => soundsBegan[from + i] - k).filter((d) => Number.isFinite(d));
        if (delays.length !== to - from) return null;
        delays.sort((a, b) => a - b);
        return { median: delays[delays.length >> 1], least: delays[0], most: delays.at(-1), count: delays.length };
    };
    for (const [from, to, what] of [[0, 10, '0.7 s apart'], [10, 13, 'after 3 s of silence']]) {
    const a = median(ours, from, to), b = median(theirs, from, to);
    if (a && b) {
        console.log(`keydown to first sample over ${a.count} notes ${what}: keyorgan median ${a.median.toFixed(1)} ms ` +
                    `(${a.least.toFixed(1)} to ${a.most.toFixed(1)}), the plain page's oscillator ${b.median.toFixed(1)} ms ` +
                    `(${b.least.toFixed(1)} to ${b.most.toFixed(1)}); ${(a.median - b.median).toFixed(1)} ms more, ratio ` +
                    `${(a.median / b.median).toFixed(2)}; WebAudio's own latency ${ours.audioLatency.base.toFixed(1)} + ` +
                    `${ours.audioLatency.output.toFixed(1)} ms; the speaker ran dry in a sound ${ours.underruns} times`);
    } else {
        console.log(`keyorgan, key to sound: ${ours.keysPressed.length} keys but ${ours.soundsBegan.length} sounds heard`);
    }
    }
} finally {
    await browser.close();
    server.stop();
}
