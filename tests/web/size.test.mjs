// The weight of the built pages: each program's module (NAME.js and NAME.wasm) as built and
// as a server would send it compressed, and the files every page shares, each against its
// budget. Sizes are of the files in build/web, so the figures are those tools/web.sh prints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = process.env.CONSOLE_WEB_DIR || join(top, 'build/web');
const KB = 1024;

// What a page may weigh. A program's module: its JavaScript and WebAssembly together; the
// shared files: every other file at the top of build/web (the page script and its modules,
// the worklet, the style sheet, the HTML, the manifests, the service worker); the icons in
// icons/ are fetched only to show or install a page.
const budgets = {
    module: { built: 250 * KB, compressed: 100 * KB },
    shared: { built: 80 * KB, compressed: 28 * KB },
};

const programs = readFileSync(join(top, 'programs.txt'), 'utf8')
    .split('\n')
    .filter((line) => line.trim() && !line.startsWith('#'))
    .map((line) => line.split(' ')[0]);

function built(file) {
    return statSync(join(webDir, file)).size;
}

// The size `gzip -9` gives, as tools/web.sh measures it.
function compressed(file) {
    const gzip = spawnSync('gzip', ['-9', '-c', join(webDir, file)], { maxBuffer: 64 * 1024 * 1024 });
    assert.equal(gzip.status, 0, `gzip -9 of ${file} failed: ${gzip.stderr}`);
    return gzip.stdout.length;
}

// The lines for every set of files over its budget, as built or compressed.
function overBudget(name, files, budget) {
    const lines = [];
    for (const [how, measure] of [['built', built], ['compressed', compressed]]) {
        const bytes = files.reduce((sum, file) => sum + measure(file), 0);
        if (bytes > budget[how])
            lines.push(`${name} (${files.join(' + ')}): ${bytes} bytes ${how}, ` +
                       `over its budget of ${budget[how]} bytes (${budget[how] / KB} KB)`);
    }
    return lines;
}

test('each program\'s module and the shared page files stay within their budgets', () => {
    const files = readdirSync(webDir);
    const modules = programs.map((name) => [`${name}.js`, `${name}.wasm`]);
    for (const file of modules.flat()) assert.ok(files.includes(file), `${webDir} has no ${file}: run tools/web.sh`);
    const shared = files.filter((file) => !modules.flat().includes(file) && statSync(join(webDir, file)).isFile());
    assert.ok(shared.includes('page.js'), `${webDir} has no page.js: run tools/web.sh`);
    const lines = [
        ...programs.flatMap((name, i) => overBudget(name, modules[i], budgets.module)),
        ...overBudget('the shared files', shared, budgets.shared),
    ];
    assert.deepEqual(lines, [], lines.join('\n'));
});
