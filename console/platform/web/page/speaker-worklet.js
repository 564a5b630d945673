// The speaker's samples, played as they come: the program renders them (page_speaker.cpp)
// and posts them here in chunks, each time its clock yields to the browser. Playing starts
// once a short buffer has gathered, and starts again the same way after the queue ran dry
// (the end of a sound, or a page too busy to keep up); a queue grown past its bound is cut
// back, so the sound never lags its keys by more than that.
const kStartSamples = 1024; // about 21 ms at 48000 Hz
const kMostSamples = 9600;  // 200 ms

class SpeakerProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0; // into queue[0]
        this.queued = 0;
        this.playing = false;
        this.port.onmessage = (event) => {
            this.queue.push(event.data);
            this.queued += event.data.length;
            while (this.queued - this.offset > kMostSamples && this.queue.length > 1) {
                this.queued -= this.queue.shift().length;
            }
        };
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        if (!this.playing) {
            if (this.queued - this.offset < kStartSamples) {
                out.fill(0);
                return true;
            }
            this.playing = true;
        }
        let i = 0;
        while (i < out.length && this.queue.length > 0) {
            const chunk = this.queue[0];
            const n = Math.min(out.length - i, chunk.length - this.offset);
            out.set(chunk.subarray(this.offset, this.offset + n), i);
            i += n;
            this.offset += n;
            if (this.offset === chunk.length) {
                this.queue.shift();
                this.queued -= chunk.length;
                this.offset = 0;
            }
        }
        if (i < out.length) {
            out.fill(0, i);
            this.playing = false;
        }
        return true;
    }
}

registerProcessor('speaker', SpeakerProcessor);
