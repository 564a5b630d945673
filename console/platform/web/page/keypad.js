// The keys on the screen, made from the program's list of keys (programs.txt, written into the
// page as data-screen-keys): each a <button data-key="TOKEN"> that acts at the touch, as the
// same key of the keyboard does; a piano's octave whose keys light while their note sounds;
// and the Keys button that shows or hides the rest of them. page.js passes the presses on
// and says when a note is heard (window.consoleKeypad).
'use strict';
(() => {
    const pad = document.getElementById('keypad');
    const toggle = document.getElementById('show-keys');
    const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

    // The keydown a key-script token stands for: its DOM code, key text and modifiers.
    function keydownOf(token) {
        if (token === 'space') return { code: 'Space', key: ' ', mods: '' };
        if (token === 'break') return { code: 'Pause', key: '', mods: 'c' };
        if (token === 'pause') return { code: 'Pause', key: '', mods: '' };
        if (/^[0-9]$/.test(token)) return { code: 'Digit' + token, key: token, mods: '' };
        if (/^[a-z]$/.test(token)) return { code: 'Key' + token.toUpperCase(), key: token, mods: '' };
        throw new Error('keypad.js: no key for the token ' + JSON.stringify(token));
    }

    function element(tag, className, text) {
        const made = document.createElement(tag);
        if (className) made.className = className;
        if (text) made.textContent = text;
        return made;
    }

    const piano = element('div', 'piano');
    const row = element('div', 'keys');
    const items = (document.body.dataset.screenKeys || '').split(',').filter((item) => item);
    const whites = items.filter((item) => !item.split(':')[1]?.endsWith('#')).length;
    let white = 0;
    for (const item of items) {
        const [token, note] = item.split(':');
        let key;
        if (note === undefined) {
            key = element('button', token === 'space' ? 'wide' : '', token === 'space' ? 'Space' : token);
        } else if (note.endsWith('#')) {
            // A black key sits on the line between the white keys on either side.
            key = element(token ? 'button' : 'div', 'black', note);
            key.style.left = (100 * white) / whites + '%';
        } else {
            key = element(token ? 'button' : 'div', 'white');
            key.append(element('span', '', note));
            if (token) key.append(element('small', '', token));
            white++;
        }
        if (token) key.dataset.key = token;
        if (note !== undefined) key.dataset.note = note;
        (note === undefined ? row : piano).append(key);
    }
    if (piano.childElementCount) pad.append(piano);
    if (row.childElementCount) {
        pad.append(row);
        toggle.hidden = false;
    }

    const shown = () => getComputedStyle(row).display !== 'none';
    const showPressed = () => toggle.setAttribute('aria-pressed', String(shown()));
    toggle.addEventListener('click', () => {
        const show = !shown();
        document.body.classList.toggle('keys-shown', show);
        document.body.classList.toggle('keys-hidden', !show);
        showPressed();
    });
    matchMedia('(pointer: coarse)').addEventListener('change', showPressed);
    showPressed();

    // A touch or a press of the main mouse button acts at once: no wait for a click, no
    // focus kept (the space bar must not press a button), no double-tap zoom (page.css).
    for (const button of document.querySelectorAll('button[data-key]')) {
        const keydown = keydownOf(button.dataset.key);
        button.addEventListener('pointerdown', (event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            keypad.press?.(button.dataset.key, keydown, event.timeStamp);
        });
    }

    // The note heard from `at` (performance.now()) on lights its key; silence (a divisor of
    // 18 or less, 0 for off) lights none. A run that begins again forgets the notes to come.
    let run = 0;
    function light(divisor) {
        const name = divisor > 18 ? names[(Math.round(12 * Math.log2(1193180 / divisor / 440)) % 12 + 21) % 12] : null;
        for (const key of piano.children) if (key.dataset.note !== name) key.classList.remove('lit');
        for (const key of piano.children) if (key.dataset.note === name) key.classList.add('lit');
    }
    const keypad = {
        press: null, // set by page.js: (token, keydown, timeStamp)
        note(divisor, at) {
            const wait = at - performance.now();
            const mine = run;
            if (wait <= 0) light(divisor);
            else setTimeout(() => mine === run && light(divisor), Math.ceil(wait)); // never early
        },
        reset() {
            run++;
            light(0);
        },
    };
    window.consoleKeypad = keypad;
})();
