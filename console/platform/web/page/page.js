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
    };
    window.consolePage = state;

    let keys = [];
    let audio = null;
    let graphics = null; // {module, pixels, palette}; pixels 0 until the first picture
    let textScreen = null;
    let paintPending = false;

    function say(text) { message.textContent = text; }

    // Palette indices from the module's memory as canvas pixels.
    function paint(module, pixels, palette, height) {
        const heap = module.HEAPU8;
        const image = context2d.createImageData(640, height);
        const out = new Uint32Array(image.data.buffer);
        const colours = new Uint32Array(16);
        for (let i = 0; i < 16; i++) {
            const p = palette + 3 * i;
            colours[i] = (0xff000000 | (heap[p + 2] << 16) | (heap[p + 1] << 8) | heap[p]) >>> 0;
        }
        for (let i = 0; i < out.length; i++) out[i] = colours[heap[pixels + i] & 15];
        context2d.putImageData(image, 0, 0);
    }

    function setHeight(height) {
        if (canvas.height !== height) canvas.height = height;
        fit();
    }

    // Whole-number scaling only, so every screen pixel is a square of real pixels.
    function fit() {
        const fullscreen = document.fullscreenElement === frame;
        const width = fullscreen ? screen.width : frame.parentElement.clientWidth;
        const height = fullscreen ? screen.height : Math.max(canvas.height, window.innerHeight - 160);
        const scale = Math.max(1, Math.floor(Math.min(width / 640, height / canvas.height)));
        canvas.style.width = 640 * scale + 'px';
        canvas.style.height = canvas.height * scale + 'px';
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
        if (textScreen) paint(textScreen.module, textScreen.pixels, textScreen.palette, 400);
        else context2d.clearRect(0, 0, canvas.width, canvas.height);
    }

    // The page's virtual clock yields through a message to the page itself, which comes back
    // as soon as the browser has done what waits; a timer would wait 4 ms every time.
    const rests = new MessageChannel();
    let restEnded = null;
    rests.port1.onmessage = () => restEnded();

    const page = {
        takeKey: () => keys.shift() || '',
        openGraphics(module, palette) {
            graphics = { module, pixels: 0, palette };
            setHeight(480);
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
            setHeight(400);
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
        play(samples) { audio.node.port.postMessage(samples.slice()); },
        capture(samples) { state.samples.push(Int16Array.from(samples)); },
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
        ended(code) {
            state.phase = 'ended';
            state.exitCode = code;
            const why = code === 2 ? ' before it started: ' + (state.errors[state.errors.length - 1] || 'a bad setting')
                : code === 3 ? ' (some output was lost)' : '';
            say(program + ' has ended' + why + '.');
            runAgain.hidden = false;
            window.consoleKeep.ended(state);
        },
    };

    // The speaker through WebAudio: 48000 samples a second, as the renderer makes them.
    async function startAudio() {
        const wanted = settings.CONSOLE_AUDIO || 'device';
        if (wanted !== 'device' || audio) return;
        try {
            const context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
            const resumed = context.resume(); // within the gesture
            await context.audioWorklet.addModule('speaker-worklet.js');
            const node = new AudioWorkletNode(context, 'speaker', { numberOfInputs: 0, outputChannelCount: [1] });
            node.connect(context.destination);
            // When a sound began after silence, as the page's clock tells it: the output
            // time stamp maps the audio clock to performance.now(), latency included.
            node.port.onmessage = (event) => {
                const stamp = context.getOutputTimestamp();
                state.soundsBegan.push(stamp.performanceTime + (event.data - stamp.contextTime) * 1000);
            };
            await resumed;
            state.audioLatency = { base: context.baseLatency * 1000, output: context.outputLatency * 1000 };
            audio = { context, node };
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
        runAgain.hidden = false;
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
        keys = [];
        graphics = null;
        textScreen = null;
        runAgain.hidden = true;
        say(program + ' is running. ' + document.body.dataset.keys);
        setHeight(400);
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
        else frame.requestFullscreen().catch(() => {});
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
        if (state.phase !== 'running') return;
        event.preventDefault();
        const mods = (event.ctrlKey ? 'c' : '') + (event.altKey ? 'a' : '') + (event.shiftKey ? 's' : '') +
            (event.getModifierState('NumLock') ? 'n' : '');
        keys.push(event.code + '\t' + event.key + '\t' + mods);
        state.keysPressed.push(event.timeStamp);
    });

    frame.addEventListener('click', () => start());
    runAgain.addEventListener('click', () => run());
    // The buttons keep no focus, so the space bar never presses them.
    for (const button of document.querySelectorAll('button')) {
        button.addEventListener('mousedown', (event) => event.preventDefault());
    }
    document.getElementById('break').addEventListener('click', () => {
        if (state.phase === 'running') keys.push('Pause\t\tc');
        else start();
    });
    document.getElementById('pause').addEventListener('click', () => {
        if (state.phase === 'running') keys.push('Pause\t\t');
        else start();
    });
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

    setHeight(400);
    say('Press a key or click the screen to start ' + program + '.');
})();
