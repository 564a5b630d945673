// The page around one program: it starts the program's module at the first key or click
// (browsers start audio only after a gesture), hands it the settings from the URL query as
// its environment, paints its canvas and text screen, feeds WebAudio, queues the keys, and
// offers to run it again when it ends. The module reaches this file through Module.page
// (console/platform/web/page.cpp); tests read window.consolePage.
'use strict';
(() => {
    const program = document.body.dataset.program;
    const canvas = document.getElementById('screen');
    const context2d = canvas.getContext('2d');
    const frame = document.getElementById('frame');
    const stage = document.getElementById('stage');
    const keypad = window.consoleKeypad;
    const message = document.getElementById('message');
    const textMirror = document.getElementById('text');
    const runAgain = document.getElementById('run-again');

    // The settings from the query (console/setup/environment.cpp reads them). A name the
    // program does not read, a name given twice and a value with a NUL in it (the module
    // would read it only up to there) are refused before the start, as a bad value is.
    const names = ['CONSOLE_CLOCK', 'CONSOLE_SPEED', 'CONSOLE_AUDIO', 'CONSOLE_VIDEO', 'CONSOLE_KEYS', 'CONSOLE_SHOTS',
                   'CONSOLE_RECORD', 'CONSOLE_TRACE', 'CONSOLE_KEYLOG', 'CONSOLE_DOS_VERSION', 'CONSOLE_VERBOSE'];
    const settings = {};
    let refused = null;
    for (const [name, value] of new URLSearchParams(location.search)) {
        if (!/^console_/i.test(name) || refused) continue;
        const why = !names.includes(name) ? 'not a setting; the settings are ' + names.join(', ')
            : name in settings ? 'given twice' : value.includes('\0') ? 'a NUL character in its value' : null;
        if (!why) settings[name] = value;
        else refused = program + ': ' + quoted(name) + ': ' + why;
    }

    // A name as the page shows it: control characters escaped, a long one cut short.
    function quoted(text) {
        const escaped = text.replace(/[\0-\x1f\x7f]/g, (c) => '\\x' + c.charCodeAt(0).toString(16).padStart(2, '0'));
        return escaped.length > 60 ? escaped.slice(0, 60) + '...' : escaped;
    }

    // What tests and curious readers can see of the run.
    const state = {
        program,
        settings,
        phase: 'waiting', // waiting, running, ended
        exitCode: null,
        errors: [],
        shots: [],   // RGBA pixels of the canvas at each shot (CONSOLE_SHOTS=canvas)
        samples: [], // Int16Array chunks (CONSOLE_AUDIO=capture)
        text: '',    // the text screen's rows
        runs: 0,
        keysPressed: [], // performance.now() of each key passed on
        soundsBegan: [], // performance.now() at which each sound after silence left the speakers
        keyLog: [],  // the run's key log, line by line, as CONSOLE_KEYLOG writes it natively
        clockOrigin: null, // performance.now() at the page clock's time 0 (none on the virtual clock)
        notes: [], // {divisor, at}: each note the speaker sounded, at the performance.now() it is heard
        underruns: 0,    // times the speaker's worklet ran dry in the middle of a sound
    };
    window.consolePage = state;

    let keys = [];
    let audio = null;
    let graphics = null; // {module, pixels, palette}; pixels 0 until the first picture
    let textScreen = null;
    let paintPending = false;

    function say(text) { message.textContent = text; }

    // Palette indices from the module's memory as canvas pixels.
    function paint(module, pixels, palette, height, top = 0) {
        const heap = module.HEAPU8;
        const image = context2d.createImageData(640, height);
        const out = new Uint32Array(image.data.buffer);
        const colours = new Uint32Array(16);
        for (let i = 0; i < 16; i++) {
            const p = palette + 3 * i;
            colours[i] = (0xff000000 | (heap[p + 2] << 16) | (heap[p + 1] << 8) | heap[p]) >>> 0;
        }
        for (let i = 0; i < out.length; i++) out[i] = colours[heap[pixels + i] & 15];
        context2d.putImageData(image, 0, top);
    }

    // Whole-number scaling where the picture fits, so every screen pixel is a square of real
    // pixels; where it does not (a phone), shrunk to the room, never cropped. The canvas is
    // 640x480 throughout; the 400 rows of the text screen sit in its middle.
    function fit() {
        const fullscreen = document.fullscreenElement === stage;
        const width = frame.clientWidth;
        const height = fullscreen ? frame.clientHeight : Math.max(480, window.innerHeight - 160);
        const room = Math.min(width / 640, height / 480);
        const scale = room >= 1 ? Math.floor(room) : room;
        canvas.style.width = 640 * scale + 'px';
        canvas.style.height = 480 * scale + 'px';
    }
    window.addEventListener('resize', fit);
    document.addEventListener('fullscreenchange', fit);

    function paintGraphics() {
        paintPending = false;
        if (!graphics) return;
        if (graphics.pixels) paint(graphics.module, graphics.pixels, graphics.palette, 480);
        else context2d.clearRect(0, 0, 640, 480);
    }

    function paintText() {
        context2d.clearRect(0, 0, 640, 480);
        if (textScreen) paint(textScreen.module, textScreen.pixels, textScreen.palette, 400, 40);
    }

    // The page's virtual clock yields through a message to the page itself, which comes back
    // as soon as the browser has done what waits; a timer would wait 4 ms every time.
    const rests = new MessageChannel();
    let restEnded = null;
    rests.port1.onmessage = () => restEnded();

    // The program asleep until a key comes (page.sleep): the key that comes wakes it.
    let sleeper = null;
    function queueKey(entry) {
        keys.push(entry);
        if (sleeper) sleeper();
    }

    const page = {
        takeKey: () => keys.shift() || '',
        openGraphics(module, palette) {
            graphics = { module, pixels: 0, palette };
            paintGraphics();
        },
        picture(pixels) {
            if (graphics) graphics.pixels = pixels;
            if (paintPending) return;
            paintPending = true;
            requestAnimationFrame(paintGraphics);
        },
        closeGraphics() {
            graphics = null;
            paintText();
        },
        shoot() {
            paintGraphics();
            state.shots.push(context2d.getImageData(0, 0, 640, 480).data);
        },
        textPicture(module, pixels, palette, rows) {
            textScreen = { module, pixels, palette };
            state.text = rows;
            textMirror.textContent = rows;
            if (!graphics) paintText();
        },
        audioRunning: () => audio !== null && audio.context.state === 'running',
        // Samples from `start` on (the renderer's count of this run): a long silence is left
        // out, so each chunk says where it begins.
        play(samples, start) {
            const at = audio.runStart + start;
            speaker().port.postMessage({ samples: samples.slice(), start: at });
            audio.end = Math.max(audio.end, at + samples.length);
        },
        capture(samples) { state.samples.push(Int16Array.from(samples)); },
        clockStarted(origin) { state.clockOrigin = origin; },
        // A note from the speaker: one it plays is heard when the worklet plays its sample;
        // one it does not (captured, silent) at its time on the page's clock, and on the
        // virtual clock as it comes.
        note(at, sample, divisor) {
            if (sample >= 0 && audio) speaker().port.postMessage({ sample: audio.runStart + sample, divisor });
            else heard(divisor, state.clockOrigin === null ? performance.now() : state.clockOrigin + at);
        },
        rest: () => new Promise((resolve) => {
            restEnded = resolve;
            rests.port2.postMessage(0);
        }),
        // The virtual clock waits here for the frame that paints its picture, and comes back
        // once that frame is done; a hidden page paints nothing, so it only rests.
        picturePending: () => paintPending,
        nextFrame: () => document.hidden ? page.rest() : new Promise((resolve) => requestAnimationFrame(() => {
            restEnded = resolve;
            rests.port2.postMessage(0);
        })),
        keyLogLine(line) { state.keyLog.push(line); },
        // The program asleep until a key comes in, or for `ms` at most (below 0: no limit).
        sleep: (ms) => new Promise((resolve) => {
            const timer = ms >= 0 ? setTimeout(() => wake(), ms) : null;
            function wake() {
                clearTimeout(timer);
                sleeper = null;
                resolve();
            }
            sleeper = wake;
        }),
        ended(code) {
            state.phase = 'ended';
            state.exitCode = code;
            const why = code === 2 ? ' before it started: ' + (state.errors[state.errors.length - 1] || 'a bad setting')
                : code === 3 ? ' (some output was lost)' : '';
            say(program + ' has ended' + why + '.');
            showEnded(true);
            window.consoleKeep.ended(state);
        },
    };

    // The speaker's worklet node. One that has had nothing to play for a while says so and
    // is ended, and the audio context suspended, so that a page waiting for a key costs the
    // audio thread nothing; the next samples or note make a new one.
    function speaker() {
        if (!audio.node) {
            audio.context.resume();
            audio.node = speakerNode(audio.context);
        }
        return audio.node;
    }

    function speakerNode(context) {
        const node = new AudioWorkletNode(context, 'speaker', { numberOfInputs: 0, outputChannelCount: [1] });
        node.connect(context.destination);
        node.port.onmessage = (event) => {
            if (event.data === 'underrun') {
                state.underruns += 1;
                return;
            }
            if (event.data === 'idle') {
                if (audio && audio.node === node) {
                    node.port.postMessage('end');
                    audio.node = null;
                }
                return;
            }
            // The node has ended: let go of it, so that the graph holds no node per rest, and
            // rest the audio context unless a new sound has come meanwhile.
            if (event.data === 'ended') {
                node.disconnect();
                node.port.close(); // a port with a listener would keep the node alive
                if (audio && !audio.node) context.suspend();
                return;
            }
            // When a sound began after silence, and when a note's first sample plays: the
            // output time stamp maps the audio clock to performance.now(), latency included.
            const stamp = context.getOutputTimestamp();
            const time = (at) => stamp.performanceTime + (at - stamp.contextTime) * 1000;
            if (typeof event.data === 'number') state.soundsBegan.push(time(event.data));
            else heard(event.data.divisor, time(event.data.time));
        };
        return node;
    }

    // The speaker through WebAudio: 48000 samples a second, as the renderer makes them.
    async function startAudio() {
        const wanted = settings.CONSOLE_AUDIO || 'device';
        if (wanted !== 'device' || audio) return;
        try {
            const context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
            const resumed = context.resume(); // within the gesture
            await context.audioWorklet.addModule('speaker-worklet.js');
            await resumed;
            state.audioLatency = { base: context.baseLatency * 1000, output: context.outputLatency * 1000 };
            // `end`: one past the last sample posted, counted over every run; `runStart`: where
            // this run's samples begin.
            audio = { context, node: speakerNode(context), end: 0, runStart: 0 };
        } catch (error) {
            console.warn(program + ': no sound: ' + error);
        }
    }

    // The program's code is compiled once for the page and each run gets a fresh instance
    // of it, with memory of its own: Chromium keeps about 0.8 MB of every compilation after
    // the module is gone, so compiling at every run grew the page by that much a run.
    let compiled = null;
    function instantiate(imports, receive) {
        compiled ??= fetch(program + '.wasm').then((response) => {
            if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
            return response.arrayBuffer();
        }).then((bytes) => WebAssembly.compile(bytes));
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then(receive, (error) => {
            compiled = null; // tried again at the next run
            stopped(program + '.wasm: ' + error);
        });
        return {}; // the exports come later, through receive
    }

    function stopped(what) {
        state.phase = 'ended';
        say(program + ' stopped: ' + what);
        showEnded(true);
    }

    // After the end only Run again, the Keys and the Full screen buttons do anything.
    function showEnded(ended) {
        runAgain.hidden = !ended;
        for (const button of document.querySelectorAll('button[data-key]')) button.disabled = ended;
    }

    function heard(divisor, at) {
        state.notes.push({ divisor, at });
        keypad.note(divisor, at);
    }

    async function run() {
        state.phase = 'running';
        state.exitCode = null;
        state.errors = [];
        state.shots = [];
        state.samples = [];
        state.runs += 1;
        state.keysPressed = [];
        state.soundsBegan = [];
        state.keyLog = [];
        state.clockOrigin = null;
        state.notes = [];
        keypad.reset();
        state.underruns = 0;
        keys = [];
        graphics = null;
        textScreen = null;
        showEnded(false);
        say(program + ' is running. ' + document.body.dataset.keys);
        paintText();
        if (refused) {
            console.warn(refused);
            state.errors.push(refused);
            page.ended(2);
            return;
        }
        window.consoleKeep.started(state);
        const { env, refused: unread } = await window.consoleKeep.environment(program, settings);
        if (unread) {
            console.warn(unread);
            state.errors.push(unread);
            page.ended(2);
            return;
        }
        await startAudio();
        if (audio) audio.runStart = audio.end;
        // A context the page suspended while it had nothing to play comes back for the run.
        if (audio && audio.context.state === 'suspended') await audio.context.resume();
        createProgram({
            page,
            preRun: [(module) => Object.assign(module.ENV, env)],
            print: (line) => console.log(line),
            printErr: (line) => {
                console.warn(line);
                state.errors.push(line);
                say(line);
            },
            instantiateWasm: instantiate,
            onAbort: stopped,
        });
    }

    function start() {
        if (state.phase !== 'waiting') return;
        state.phase = 'starting';
        run();
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else stage.requestFullscreen().catch(() => {});
    }

    const modifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock']);
    // Keys the browser keeps: reloading, full screen, developer tools.
    const browsers = new Set(['F5', 'F11', 'F12']);

    document.addEventListener('keydown', (event) => {
        if (event.altKey && event.code === 'Enter') {
            event.preventDefault();
            toggleFullscreen();
            return;
        }
        if (event.metaKey || browsers.has(event.code)) return;
        if (state.phase === 'waiting') {
            if (modifiers.has(event.key)) return;
            event.preventDefault();
            start(); // the key that starts the page is not passed on
            return;
        }
        numLock = event.getModifierState('NumLock');
        if (state.phase !== 'running') return;
        event.preventDefault();
        const mods = (event.ctrlKey ? 'c' : '') + (event.altKey ? 'a' : '') + (event.shiftKey ? 's' : '');
        press(event.code, event.key, mods, event.timeStamp);
    });

    // A key for the program, as keydown names it; the modifiers as letters c, a, s (and n,
    // for Num Lock, added here).
    let numLock = false;
    function press(code, key, mods, timeStamp) {
        queueKey(code + '\t' + key + '\t' + mods + (numLock ? 'n' : ''));
        state.keysPressed.push(timeStamp);
    }

    // A key on the screen queues what the same key of the keyboard does. The first one also
    // starts the program, and one of the program's own keys is passed on then too (a tap on
    // the organ's C plays it), unlike the first key typed, which a user presses only to
    // start; Ctrl+Break and Pause only start it.
    keypad.press = (token, keydown, timeStamp) => {
        if (state.phase === 'waiting') {
            start();
            if (token === 'break' || token === 'pause') return;
        }
        if (state.phase === 'running') press(keydown.code, keydown.key, keydown.mods, timeStamp);
    };

    frame.addEventListener('click', () => start());
    runAgain.addEventListener('click', () => run());
    // The buttons keep no focus, so the space bar never presses them.
    for (const button of document.querySelectorAll('button')) {
        button.addEventListener('mousedown', (event) => event.preventDefault());
    }
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

    fit();
    say('Press a key or click the screen to start ' + program + '.');
})();
