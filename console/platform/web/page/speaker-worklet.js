// The speaker's samples, played as they come: the program renders them (page_speaker.cpp)
// and posts them here in chunks, each time its clock yields to the browser. Playing starts
// once a short buffer has gathered, and starts again the same way after the queue ran dry
// (the end of a sound, or a page too busy to keep up); silence queued beyond the start-up
// buffer, and sound beyond a bound, is dropped, so the sound does not lag its keys more and
// more. Each chunk says which sample it begins with, since a long silence is not posted.
// Each note the program sounds comes with the number of its first sample (counted over every
// run), and is told back to the page with the audio time at which it plays.
const kStartSamples = 1024; // about 21 ms at 48000 Hz
const kMostSamples = 9600;  // 200 ms
const kIdleQuanta = 375;    // a second of 128-sample quanta with nothing to play

class SpeakerProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0; // into queue[0]
        this.queued = 0;
        this.playing = false;
        this.silent = true;
        this.zeros = 0;
        this.notes = [];   // {sample, divisor}, in order
        this.idle = 0;     // quanta in a row with nothing queued
        this.ending = false;
        this.port.onmessage = (event) => {
            if (event.data === 'end') {
                this.ending = true;
                return;
            }
            if (!event.data.samples) {
                this.notes.push(event.data);
                return;
            }
            // Each chunk says which sample it begins with: a long silence is not posted.
            const chunk = event.data.samples;
            chunk.start = event.data.start;
            chunk.silent = chunk.every((s) => s === 0);
            this.queue.push(chunk);
            this.queued += chunk.length;
            // Silence waiting beyond the start-up buffer is dropped (a page that stalled
            // delivers the samples it owes in a burst), so a key's note never waits behind it;
            // sound is dropped only past the bound.
            while (this.queue.length > 1 && this.queued - this.offset - this.queue[0].length >= kStartSamples &&
                   (this.queue[0].silent || this.queued - this.offset > kMostSamples)) {
                this.queued -= this.queue.shift().length;
                this.offset = 0;
            }
            // The notes of the samples dropped are told as if they played now.
            this.tell(this.queue[0].start + this.offset, 0);
        };
    }

    // Tells the page of the notes up to sample `upTo`, the sample that plays `ahead` samples
    // from now; a note at the end of the samples (the sound off at the end) is told with them.
    tell(upTo, ahead) {
        while (this.notes.length > 0 && this.notes[0].sample <= upTo) {
            const { sample, divisor } = this.notes.shift();
            this.port.postMessage({ divisor, time: currentTime + Math.max(0, ahead - (upTo - sample)) / sampleRate });
        }
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        if (!this.playing) {
            if (this.queued - this.offset < kStartSamples) {
                out.fill(0);
                // Long with nothing, the page is told, and it may end the node (it makes a new
                // one for the next sound), so that a page waiting for a key keeps the audio
                // thread idle. What came before the end is played first.
                if (this.queued === 0 && this.ending) {
                    this.port.postMessage('ended');
                    return false;
                }
                if (this.queued === 0 && ++this.idle === kIdleQuanta) {
                    this.tell(Infinity, 0); // a note in silence never posted (the sound's end)
                    this.port.postMessage('idle');
                }
                return true;
            }
            this.playing = true;
        }
        this.idle = 0;
        let i = 0;
        while (i < out.length && this.queue.length > 0) {
            const chunk = this.queue[0];
            const n = Math.min(out.length - i, chunk.length - this.offset);
            out.set(chunk.subarray(this.offset, this.offset + n), i);
            i += n;
            this.tell(chunk.start + this.offset + n, i);
            this.offset += n;
            if (this.offset === chunk.length) {
                this.queue.shift();
                this.queued -= chunk.length;
                this.offset = 0;
            }
        }
        if (i < out.length) {
            // Run dry in the middle of a sound: the page did not keep up (told, for the
            // benchmarks).
            if (i > 0 && out[i - 1] !== 0) this.port.postMessage('underrun');
            out.fill(0, i);
            this.playing = false;
        }
        // Tells the page when a sound begins after silence, for its key-to-sound figures.
        for (let k = 0; k < out.length; k++) {
            if (out[k] !== 0) {
                if (this.silent) this.port.postMessage(currentTime + k / sampleRate);
                this.silent = false;
                this.zeros = 0;
            } else if (++this.zeros >= kStartSamples) {
                this.silent = true;
            }
        }
        return true;
    }
}

registerProcessor('speaker', SpeakerProcessor);
