// Screenshots of the five pages in headless Chromium, each at a moment worth seeing, into
// build/web-shots/NAME.png (docs/images/web-sawscene.png is the sawscene one, for the
// README). Run after tools/web.sh and the test set-up (tools/test.sh web):
//   node tests/web/screenshots.mjs
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { top, startServer, startBrowser, openPage, waitForTrace } from './harness.mjs';

const out = join(top, 'build/web-shots');
mkdirSync(out, { recursive: true });
const server = await startServer();
const browser = await startBrowser();
const caption = (e) => e.ev === 'call' && e.op === 'printLine';
const moments = {
    async sawscene(page, trace) {
        await waitForTrace(trace, caption, 'the caption');
        await page.keyboard.press('Space');
        await waitForTrace(trace, (e) => e.ev === 'key', 'the space');
        await page.waitForTimeout(700);
    },
    async closetfast(page, trace) {
        await waitForTrace(trace, caption, 'the caption');
        for (let i = 0; i < 20 && !trace.some((e) => caption(e) && e.args[0] === 'Press 2 to exit'); i++) {
            await page.keyboard.press('Space');
            await page.waitForTimeout(300);
        }
        await page.waitForTimeout(100);
    },
    async closetslow(page, trace) { await moments.closetfast(page, trace); },
    async keyorgan(page, trace) {
        await waitForTrace(trace, (e) => e.ev === 'start', 'the start');
        for (const key of ['1', '3', '5']) await page.keyboard.press(key);
        await page.click('#break');
        await waitForTrace(trace, (e) => e.ev === 'text' && e.text.startsWith('Hit'), 'the prompt');
    },
    async tunebox(page) { await page.waitForTimeout(1500); },
};
try {
    for (const [program, moment] of Object.entries(moments)) {
        const { page, trace } = await openPage(browser, server, program, { CONSOLE_TRACE: 'console' });
        await page.click('#frame');
        await moment(page, trace);
        const path = join(out, `${program}.png`);
        await page.screenshot({ path });
        console.log(path);
        await page.close();
    }
} finally {
    await browser.close();
    server.stop();
}
