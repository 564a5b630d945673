// Keeping a run: the page logs every run's keys (the module's key log, kept in the page as
// state.keyLog) and offers them at the end, or at the button, as NAME.keys to download and
// as a link that replays the run in a page. The link carries the log in CONSOLE_KEYS,
// compressed: "~1:" and then the base64url (no padding) of the log's UTF-8 text compressed
// as raw deflate. A CONSOLE_KEYS that starts with "~" is taken as such a form; plain key
// scripts never start so. page.js calls window.consoleKeep.
'use strict';
(() => {
    const form = '~1:';
    // As much as a key script may hold natively.
    const largest = 8 * 1024 * 1024;

    function toBase64url(bytes) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    }

    function fromBase64url(text) {
        if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error('not base64url');
        const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
        return Uint8Array.from(binary, (c) => c.charCodeAt(0));
    }

    async function compress(text) {
        const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
        return form + toBase64url(new Uint8Array(await new Response(stream).arrayBuffer()));
    }

    // The key script of a compressed value, or an Error that says what is wrong with it.
    async function expand(value) {
        if (!value.startsWith(form)) throw new Error('not a form this page reads (' + form + ' and base64url of raw deflate)');
        let bytes;
        try {
            bytes = fromBase64url(value.slice(form.length));
        } catch {
            throw new Error(form + ' is not followed by base64url');
        }
        const chunks = [];
        let size = 0;
        try {
            const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
            for (;;) {
                const { done, value: chunk } = await reader.read();
                if (done) break;
                size += chunk.length;
                if (size > largest) {
                    reader.cancel().catch(() => {});
                    throw new Error('more than 8 MiB');
                }
                chunks.push(chunk);
            }
        } catch (error) {
            throw new Error(error.message === 'more than 8 MiB' ? 'a key script of more than 8 MiB'
                : form + ' is not followed by raw deflate data');
        }
        const all = new Uint8Array(size);
        let at = 0;
        for (const chunk of chunks) all.set(chunk, at), (at += chunk.length);
        try {
            return new TextDecoder('utf-8', { fatal: true }).decode(all);
        } catch {
            throw new Error('the key script is not UTF-8 text');
        }
    }

    // The module's environment for a run: the settings with a compressed key script
    // expanded, and the key log on (CONSOLE_KEYLOG names the file it is offered as; a run
    // without time to log, CONSOLE_SPEED=max, keeps none). Gives the one line that refuses
    // the run instead, where the key script cannot be read.
    async function environment(program, settings) {
        const env = { ...settings };
        if (env.CONSOLE_KEYS?.startsWith('~')) {
            try {
                env.CONSOLE_KEYS = await expand(env.CONSOLE_KEYS);
            } catch (error) {
                return { refused: program + ': CONSOLE_KEYS: ' + error.message };
            }
        }
        if (!env.CONSOLE_KEYLOG && env.CONSOLE_SPEED !== 'max') env.CONSOLE_KEYLOG = program + '.keys';
        return { env };
    }

    // The run's settings but its keys and clock, with the log as its key script: the replay
    // runs on the page's clock, which makes the log's catch-ups again.
    async function replayLink(program, settings, log) {
        const query = new URLSearchParams();
        for (const [name, value] of Object.entries(settings))
            if (!['CONSOLE_KEYS', 'CONSOLE_KEYLOG', 'CONSOLE_CLOCK'].includes(name)) query.append(name, value);
        query.append('CONSOLE_KEYS', await compress(log));
        return new URL(program + '.html?' + query, location.href).href;
    }

    let bar = null, offer = null, file = null, link = null, button = null, blobUrl = null;
    let current = null; // the page's state of the run
    let offered = 0; // which offer is current: one made for an earlier run is dropped

    // The button and the offer are the page's own (program.html), so that nothing is added
    // to the page as it runs.
    function build() {
        if (bar) return;
        bar = document.getElementById('bar');
        button = document.getElementById('keep');
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => {
            if (current?.keyLog.length) show(current.program, current.settings, current.keyLog.slice());
        });
        offer = document.getElementById('kept');
        file = document.getElementById('kept-file');
        link = document.getElementById('kept-link');
    }

    async function show(program, settings, lines) {
        const mine = ++offered;
        const log = lines.map((line) => line + '\n').join('');
        const name = settings.CONSOLE_KEYLOG || program + '.keys';
        const href = await replayLink(program, settings, log);
        if (mine !== offered) return;
        if (blobUrl) URL.revokeObjectURL(blobUrl);
        blobUrl = URL.createObjectURL(new Blob([log], { type: 'text/plain' }));
        file.href = blobUrl;
        file.download = name.replace(/^.*\//, '');
        file.textContent = file.download;
        link.href = href;
        offer.hidden = false;
    }

    window.consoleKeep = {
        environment,
        // A run starts: no offer yet; the button offers the log so far.
        started(state) {
            build();
            current = state;
            ++offered;
            offer.hidden = true;
            button.hidden = false;
        },
        // The run has ended: its whole log is offered, if it logged anything.
        ended(state) {
            build();
            if (state.keyLog.length) show(state.program, state.settings, state.keyLog.slice());
            else button.hidden = true;
        },
    };
})();
