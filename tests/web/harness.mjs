// What the page tests share: the built pages served over HTTP from a server of their own,
// headless Chromium, the native programs for comparison, and readers for their PNG shots
// and WAV files.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { before, after } from 'node:test';

export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.CONSOLE_WEB_DIR || join(top, 'build/web');
export const nativeDir = process.env.CONSOLE_NATIVE_BUILD || join(top, 'build/debug');
// The pages of build/web without their extension: the index and one a program (programs.txt).
export const pageNames = ['index', ...readFileSync(join(top, 'programs.txt'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split(' ')[0])];

// playwright-core from the test set-up's folder (tools/test.sh web installs it there).
export const testModules = process.env.CONSOLE_WEB_TEST_MODULES || join(top, 'build/web-tests/node_modules');
const require = createRequire(join(testModules, 'x.js'));
const { chromium } = require('playwright-core');

const isRoot = process.getuid?.() === 0;

// Chromium from the setting, or the first on PATH.
export function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || '').split(delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const path = join(dir, name);
            if (existsSync(path)) return path;
        }
    }
    throw new Error('no chromium on PATH; set CHROMIUM to its path');
}

// python3's static server of the pages (or another folder) on a free port of 127.0.0.1; it
// prints the port it took.
export async function startServer(dir = webDir) {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    const port = await new Promise((resolvePort, reject) => {
        let seen = '';
        const timer = setTimeout(() => reject(new Error('the web server did not start: ' + seen)), 30000);
        server.stdout.on('data', (data) => {
            seen += data;
            const match = /port (\d+)/.exec(seen);
            if (match) {
                clearTimeout(timer);
                resolvePort(Number(match[1]));
            }
        });
        server.on('exit', (code) => reject(new Error('the web server ended with ' + code + ': ' + seen)));
    });
    server.stderr.resume();
    const ended = new Promise((done) => server.on('exit', done));
    const stop = () => { if (server.exitCode === null && server.signalCode === null) process.kill(server.pid); };
    return { url: `http://127.0.0.1:${port}`, stop, ended };
}

// `options` add to the page's context (a phone's viewport and touch, say).
export async function startBrowser(options = {}) {
    // Playwright starts Chromium with a fresh, empty profile of its own (--user-data-dir)
    // every time; the sandbox stays on unless we run as root.
    const browser = await chromium.launch({
        executablePath: findChromium(),
        headless: true,
        chromiumSandbox: !isRoot,
        args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
    const context = await browser.newContext({ viewport: { width: 1300, height: 1000 }, ...options });
    return { browser, context, close: () => browser.close() };
}

// The server and browser that the tests of a file share: started before the first, given to
// `use`, and stopped after the last.
export function sharePages(use) {
    let server, browser;
    before(async () => {
        server = await startServer();
        browser = await startBrowser();
        use(server, browser);
    });
    after(async () => {
        await browser?.close();
        server?.stop();
    });
}

// A program's page with its settings in the query; the trace lines it writes to the page's
// console (CONSOLE_TRACE=console) are gathered as they come. `before` runs in the page
// ahead of its own scripts.
export async function openPage(browser, server, program, settings = {}, before = null) {
    const page = await browser.context.newPage();
    if (before) await page.addInitScript(before);
    const trace = [];
    const problems = [];
    page.on('console', (message) => {
        const text = message.text();
        if (text.startsWith('{')) {
            try { trace.push(JSON.parse(text)); } catch { problems.push(text); }
        }
    });
    page.on('pageerror', (error) => problems.push(error.message));
    const query = new URLSearchParams(settings).toString();
    await page.goto(`${server.url}/${program}.html${query ? '?' + query : ''}`);
    return { page, trace, problems };
}

export const ceiling = 60000; // generous, for a busy two-core machine

export async function waitForEnd(page) {
    await page.waitForFunction(() => window.consolePage.phase === 'ended', null, { timeout: ceiling });
    return page.evaluate(() => window.consolePage.exitCode);
}

export async function waitForTrace(trace, test, what, within = ceiling) {
    const start = Date.now();
    while (!trace.some(test)) {
        if (Date.now() - start > within) throw new Error('the trace never showed ' + what);
        await new Promise((r) => setTimeout(r, 20));
    }
}

// Runs a native program on virtual time with a key script; gives its shots (RGB), samples
// and trace.
export function runNative(program, keys) {
    const dir = mkdtempSync(join(tmpdir(), `console-native-${process.pid}-`));
    try {
        writeFileSync(join(dir, 'keys'), keys);
        const folder = program.startsWith('closet') ? 'closetscene' : program;
        const result = spawnSync(join(nativeDir, folder, program), [], {
            env: { ...process.env, CONSOLE_CLOCK: 'virtual', CONSOLE_VIDEO: 'offscreen',
                   CONSOLE_AUDIO: `wav:${join(dir, 'sound.wav')}`, CONSOLE_SHOTS: dir,
                   CONSOLE_KEYS: join(dir, 'keys'), CONSOLE_TRACE: join(dir, 'trace') },
            encoding: 'utf8', timeout: ceiling,
        });
        if (result.status !== 0) throw new Error(`${program} ended with ${result.status}: ${result.stderr}`);
        const shots = readdirSync(dir).filter((f) => /^\d{4}\.png$/.test(f)).sort()
            .map((f) => decodePng(readFileSync(join(dir, f))));
        const trace = readFileSync(join(dir, 'trace'), 'utf8').split('\n').filter((line) => line).map((line) => JSON.parse(line));
        return { shots, samples: wavSamples(readFileSync(join(dir, 'sound.wav'))), trace };
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// An 8-bit PNG as RGB bytes, row by row: a palette one (what the console writes) or a
// true-colour one with or without alpha (a browser's screenshot).
export function decodePng(png) {
    let offset = 8, width = 0, height = 0, palette = null, channels = 1;
    const data = [];
    while (offset < png.length) {
        const length = png.readUInt32BE(offset);
        const type = png.toString('latin1', offset + 4, offset + 8);
        const body = png.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            channels = { 3: 1, 2: 3, 6: 4 }[body[9]];
            if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error('not an 8-bit palette or RGB PNG');
        } else if (type === 'PLTE') palette = body;
        else if (type === 'IDAT') data.push(body);
        offset += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rgb = Buffer.alloc(width * height * 3);
    const row = Buffer.alloc(stride), previous = Buffer.alloc(stride);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? row[x - channels] : 0, b = previous[x];
            const c = x >= channels ? previous[x - channels] : 0;
            let predicted = 0;
            if (filter === 1) predicted = a;
            else if (filter === 2) predicted = b;
            else if (filter === 3) predicted = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            row[x] = (line[x] + predicted) & 0xff;
        }
        for (let x = 0; x < width; x++) {
            if (channels === 1) palette.copy(rgb, (y * width + x) * 3, row[x] * 3, row[x] * 3 + 3);
            else row.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
        }
        row.copy(previous);
    }
    return { width, height, rgb };
}

// The samples of a 16-bit mono WAV file.
export function wavSamples(wav) {
    let offset = 12;
    while (offset < wav.length) {
        const id = wav.toString('latin1', offset, offset + 4);
        const size = wav.readUInt32LE(offset + 4);
        if (id === 'data') {
            const bytes = wav.subarray(offset + 8, offset + 8 + size);
            return new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
        }
        offset += 8 + size + (size & 1);
    }
    throw new Error('no data chunk in the WAV file');
}

// The page's shot `index` as RGB bytes.
export async function pageShot(page, index) {
    const base64 = await page.evaluate((i) => {
        const rgba = window.consolePage.shots[i];
        const rgb = new Uint8Array((rgba.length / 4) * 3);
        for (let p = 0, q = 0; p < rgba.length; p += 4) {
            rgb[q++] = rgba[p]; rgb[q++] = rgba[p + 1]; rgb[q++] = rgba[p + 2];
        }
        let text = '';
        for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
        return btoa(text);
    }, index);
    return Buffer.from(base64, 'base64');
}

export async function pageSamples(page) {
    const base64 = await page.evaluate(() => {
        const chunks = window.consolePage.samples;
        const total = chunks.reduce((n, c) => n + c.length, 0);
        const all = new Int16Array(total);
        let at = 0;
        for (const c of chunks) { all.set(c, at); at += c.length; }
        const bytes = new Uint8Array(all.buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    });
    const bytes = Buffer.from(base64, 'base64');
    return new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

// Where two pictures first differ, and how many pixels do.
export function pictureDifference(expected, actual) {
    let count = 0, first = -1;
    for (let i = 0; i < expected.length; i += 3) {
        if (expected[i] !== actual[i] || expected[i + 1] !== actual[i + 1] || expected[i + 2] !== actual[i + 2]) {
            if (first < 0) first = i / 3;
            count++;
        }
    }
    return count === 0 ? null : `${count} pixels differ, the first at (${first % 640}, ${Math.floor(first / 640)})`;
}
