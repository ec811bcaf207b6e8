// The pipelined frame loop of the cloud sky: one draw thread, a pool of
// band threads, two lattice sets.
#include "skyframes.h"

#include "noise.h"
#include "sky.h"

// Builds without threads (WebAssembly without its thread support) render
// every frame on the caller: its draws, then all its bands.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define NOISE_SKY_THREADS 0
#else
#define NOISE_SKY_THREADS 1
#endif

#if !NOISE_SKY_THREADS && defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <algorithm>

#include "framebuffer.h"

// The band workers, on the JavaScript side of the program's worker (the
// glue's pool, web/kit-bands.js, each band worker web/cloudsky-bands.js).
// clang-format off
EM_JS(int, skyweb_start_bands, (int width, int height), {
  // The pool, which the kit's worker loads (none under node, say).
  if (typeof kitBands === 'undefined') return 0;
  self.kitSkyBands = kitBands.start('cloudsky-bands.js', height);
  if (!self.kitSkyBands) return 0;
  self.kitSkyBands.width = width;
  self.kitSkyBands.height = height;
  return self.kitSkyBands.count;
});

EM_JS(int, skyweb_bands_ready, (), { return self.kitSkyBands.ready() ? 1 : 0; });

// parts: for octaves 1 ... 7, the lattice's address and size (14 ints).
EM_JS(void, skyweb_send, (const int* parts), {
  const pool = self.kitSkyBands;
  const counts = [0];
  let total = 0;
  for (let o = 1; o <= 7; o++) {
    const count = HEAP32[(parts >> 2) + 2 * (o - 1) + 1];
    counts.push(count);
    total += count;
  }
  pool.send(function (band) {
    const lattices = kitBands.reuse(band.lattices, total);
    const into = new Uint8Array(lattices);
    let offset = 0;
    for (let o = 1; o <= 7; o++) {
      const at = HEAP32[(parts >> 2) + 2 * (o - 1)];
      into.set(HEAPU8.subarray(at, at + counts[o]), offset);
      offset += counts[o];
    }
    const moved = [lattices];
    if (band.field) moved.push(band.field);
    if (band.pixels) moved.push(band.pixels);
    const message = { width: pool.width, height: pool.height, counts: counts, lattices: lattices,
                      field: band.field, pixels: band.pixels };
    band.lattices = band.field = band.pixels = null;
    return { message: message, transfer: moved };
  });
});

// Waits for every band of the frame sent last and copies them in; 0 when a
// band worker failed (nothing is copied then).
EM_ASYNC_JS(int, skyweb_receive, (unsigned char* field, unsigned char* pixels), {
  const pool = self.kitSkyBands;
  const replies = await pool.receive();
  if (!replies) return 0;
  const width = pool.width, height = pool.height;
  for (const m of replies) {
    HEAPU8.set(new Uint8Array(m.field), field + m.rowBegin * width);
    HEAPU8.set(new Uint8Array(m.pixels), pixels + (height - m.rowEnd) * width * 3);
    const band = pool.bands[m.index];
    band.lattices = m.lattices;
    band.field = m.field;
    band.pixels = m.pixels;
  }
  return 1;
});
// clang-format on

namespace {

// Two lattice sets: the oldest drawn one is next to be rendered; `drawn`
// of them (0 ... 2) hold draws not yet rendered, and while `sent` the next
// one is with the band workers.
OctaveLattices sets[2];
int next = 0;
int drawn = 0;
bool sent = false;
bool bandsWanted = false;
long framesDrawn = 0;

void drawInto(OctaveLattices& set) {
    drawOctaveLattices(kSkyWidth, kSkyHeight, set);
    ++framesDrawn;
}

void renderHere(const OctaveLattices& set, std::uint8_t* field) {
    sumOctaveRows(set, 0, kSkyHeight, field);
    paintSkyRows(field, 0, kSkyHeight);
}

void sendToBands(const OctaveLattices& set) {
    int parts[2 * (kOctaveCount - 1)];
    for (int o = 1; o < kOctaveCount; ++o) {
        parts[2 * (o - 1)] = static_cast<int>(reinterpret_cast<std::uintptr_t>(set.lattice[o].data()));
        parts[2 * (o - 1) + 1] = static_cast<int>(set.lattice[o].size());
    }
    skyweb_send(parts);
    sent = true;
}

}  // namespace

void startSkyFrames(int) {
    framesDrawn = 0;
    drawn = 0;
    sent = false;
    bandsWanted = skyweb_start_bands(kSkyWidth, kSkyHeight) > 0;
}

void renderSkyFrame(std::uint8_t* field) {
    if (!sent && !(bandsWanted && skyweb_bands_ready())) {
        // Alone (no band workers, or not yet ready): this frame's draws,
        // then all its rows.
        if (drawn == 0) {
            drawInto(sets[next]);
            drawn = 1;
        }
        renderHere(sets[next], field);
        next ^= 1;
        --drawn;
        return;
    }
    if (!sent) {
        if (drawn == 0) {
            drawInto(sets[next]);
            drawn = 1;
        }
        sendToBands(sets[next]);
    }
    // While the bands compute this frame, the next one's draws.
    if (drawn < 2) {
        drawInto(sets[next ^ 1]);
        drawn = 2;
    }
    const bool banded = skyweb_receive(field, frameBuffer.pixels) != 0;
    sent = false;
    if (!banded) {
        bandsWanted = false;
        renderHere(sets[next], field);
    }
    next ^= 1;
    --drawn;
    // The next frame goes to the bands at once, to be computed while this
    // one is shown.
    if (bandsWanted) sendToBands(sets[next]);
}

long stopSkyFrames() { return framesDrawn; }

#elif !NOISE_SKY_THREADS

namespace {

// The one lattice set and the count of frames drawn since the start.
OctaveLattices lattices;
long framesDrawn = 0;

}  // namespace

void startSkyFrames(int) { framesDrawn = 0; }

void renderSkyFrame(std::uint8_t* field) {
    drawOctaveLattices(kSkyWidth, kSkyHeight, lattices);
    ++framesDrawn;
    sumOctaveRows(lattices, 0, kSkyHeight, field);
    paintSkyRows(field, 0, kSkyHeight);
}

long stopSkyFrames() { return framesDrawn; }

#else

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Where the C library keeps one generator state per thread (Windows), the
// draws must stay on the thread that seeded it, so they are made by
// renderSkyFrame itself; elsewhere a draw thread makes them ahead.
#ifdef _WIN32
constexpr bool kDrawOnCaller = true;
#else
constexpr bool kDrawOnCaller = false;
#endif

// The frame is bound by the draws; three band threads interpolate and
// colour a frame in well under their time, and more only add wake-ups.
constexpr int kMaxBandThreads = 3;

// Rows per band: small enough to share a frame well among many threads.
constexpr int kBandRows = 8;
constexpr int kBandCount = kSkyHeight / kBandRows;
static_assert(kSkyHeight % kBandRows == 0, "bands cover the sky");

// The two lattice sets and who holds them: a drawn set waits for
// renderSkyFrame, a spent one for the draw thread.
struct Draws {
    std::mutex mutex;
    std::condition_variable drawn;
    std::condition_variable spent;
    OctaveLattices sets[2];
    bool ready[2] = {false, false};
    bool stopping = false;
    long framesDrawn = 0;
    int nextToRender = 0;
    std::thread thread;
};

// The band pool: every frame, each band thread and the caller take bands
// from a shared counter until none is left.
struct Bands {
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable finished;
    unsigned generation = 0;
    bool stopping = false;
    int busy = 0;
    std::atomic<int> nextBand{0};
    const OctaveLattices* lattices = nullptr;
    std::uint8_t* field = nullptr;
    std::vector<std::thread> threads;
};

// Never destroyed: the program ends through the kit while the threads run,
// and a joinable thread must not meet its destructor at exit.
Draws& draws = *new Draws;
Bands& bands = *new Bands;

void drawLoop() {
    int slot = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(draws.mutex);
            draws.spent.wait(lock, [&] { return draws.stopping || !draws.ready[slot]; });
            if (draws.stopping) return;
        }
        drawOctaveLattices(kSkyWidth, kSkyHeight, draws.sets[slot]);
        {
            std::lock_guard<std::mutex> lock(draws.mutex);
            draws.ready[slot] = true;
            ++draws.framesDrawn;
        }
        draws.drawn.notify_one();
        slot ^= 1;
    }
}

// Takes bands until none is left: each band's octave sum, then its colours.
void workBands() {
    for (;;) {
        const int band = bands.nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= kBandCount) return;
        const int first = band * kBandRows;
        sumOctaveRows(*bands.lattices, first, first + kBandRows, bands.field);
        paintSkyRows(bands.field, first, first + kBandRows);
    }
}

void bandLoop() {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(bands.mutex);
            bands.start.wait(lock, [&] { return bands.stopping || bands.generation != seen; });
            if (bands.stopping) return;
            seen = bands.generation;
        }
        workBands();
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(bands.mutex);
            last = --bands.busy == 0;
        }
        if (last) bands.finished.notify_one();
    }
}

// The processors this process may run on.
int usableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void startSkyFrames(int bandThreads) {
    if (bandThreads <= 0) bandThreads = std::clamp(usableProcessors() - 1, 1, kMaxBandThreads);
    draws.ready[0] = draws.ready[1] = false;
    draws.stopping = false;
    draws.framesDrawn = 0;
    draws.nextToRender = 0;
    bands.stopping = false;
    bands.generation = 0;
    bands.busy = 0;
    if (!kDrawOnCaller) draws.thread = std::thread(drawLoop);
    for (int i = 1; i < bandThreads; ++i) bands.threads.emplace_back(bandLoop);
}

void renderSkyFrame(std::uint8_t* field) {
    const int slot = draws.nextToRender;
    if (kDrawOnCaller) {
        drawOctaveLattices(kSkyWidth, kSkyHeight, draws.sets[slot]);
        std::lock_guard<std::mutex> lock(draws.mutex);
        draws.ready[slot] = true;
        ++draws.framesDrawn;
    }
    {
        std::unique_lock<std::mutex> lock(draws.mutex);
        draws.drawn.wait(lock, [&] { return draws.ready[slot]; });
    }
    {
        std::lock_guard<std::mutex> lock(bands.mutex);
        bands.lattices = &draws.sets[slot];
        bands.field = field;
        bands.nextBand.store(0, std::memory_order_relaxed);
        bands.busy = static_cast<int>(bands.threads.size());
        ++bands.generation;
    }
    bands.start.notify_all();
    workBands();
    {
        std::unique_lock<std::mutex> lock(bands.mutex);
        bands.finished.wait(lock, [&] { return bands.busy == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(draws.mutex);
        draws.ready[slot] = false;
    }
    draws.spent.notify_one();
    draws.nextToRender = slot ^ 1;
}

long stopSkyFrames() {
    {
        std::lock_guard<std::mutex> lock(draws.mutex);
        draws.stopping = true;
    }
    draws.spent.notify_one();
    if (draws.thread.joinable()) draws.thread.join();
    {
        std::lock_guard<std::mutex> lock(bands.mutex);
        bands.stopping = true;
    }
    bands.start.notify_all();
    for (std::thread& t : bands.threads) t.join();
    bands.threads.clear();
    return draws.framesDrawn;
}

#endif  // NOISE_SKY_THREADS
