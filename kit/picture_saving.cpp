// F12's policy (see picture_saving.h): the folder asked for, the names of
// the series, the saving thread, the path printed, the notice and the
// report. The platform finds the folder and writes the file whole.
//
// Thread rules: see picture_saving.h. Depends on core.h, picture_file.h and
// platform.h.
#include "picture_saving.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core.h"
#include "picture_file.h"

namespace kit {
namespace {

// How long the end of the process waits for the pictures asked for.
constexpr auto kEndWait = std::chrono::seconds(10);

struct PictureJob {
    std::string programName;
    std::vector<std::uint32_t> picture;
    int width;
    int height;
};

struct SaveQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PictureJob> waiting;
    bool writing = false;  // the saving thread holds a job
    bool threadStarted = false;
};

SaveQueue& queue() {
    // Never destroyed: the saving thread may still use it while the
    // process ends.
    static SaveQueue* const theQueue = new SaveQueue;
    return *theQueue;
}

void write(PictureJob& job) {
    const std::string folder = platform::picturesFolder();
    const auto nameFor = [&](int n) { return pictureFileName(job.programName, n); };
    std::string path, error;
    if (platform::writePictureFile(folder, nameFor, job.picture.data(), job.width, job.height, path, error)) {
        platform::printLine(path);
        platform::announcePicture(path);
    } else {
        core::reportRequestFailure("The picture cannot be saved: " + error);
    }
}

void savingThread() {
    SaveQueue& q = queue();
    std::unique_lock<std::mutex> guard(q.mutex);
    for (;;) {
        q.changed.wait(guard, [&] { return !q.waiting.empty(); });
        PictureJob job = std::move(q.waiting.front());
        q.waiting.pop_front();
        q.writing = true;
        guard.unlock();
        write(job);
        job = PictureJob{};  // the picture's memory goes before the next wait
        guard.lock();
        q.writing = false;
        q.changed.notify_all();
    }
}

void finishBeforeTheEnd() { finishPictures(kEndWait); }

}  // namespace

void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName) {
    PictureJob job{programName, std::move(picture), width, height};
    SaveQueue& q = queue();
    std::unique_lock<std::mutex> guard(q.mutex);
    if (!q.threadStarted) {
        try {
            std::thread(savingThread).detach();
            q.threadStarted = true;
            core::finishBeforeEnd(finishBeforeTheEnd);
        } catch (const std::system_error&) {
            // No thread to be had: this picture is written here and now.
            guard.unlock();
            write(job);
            return;
        }
    }
    q.waiting.push_back(std::move(job));
    q.changed.notify_all();
}

bool finishPictures(std::chrono::milliseconds limit) {
    SaveQueue& q = queue();
    std::unique_lock<std::mutex> guard(q.mutex);
    return q.changed.wait_for(guard, limit, [&] { return q.waiting.empty() && !q.writing; });
}

namespace core {

void onSavePicture() {
    const int width = canvasWidth();
    const int height = canvasHeight();
    if (width < 1 || height < 1) return;
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    platform::copyDisplay(copy.data());
    savePictureSoon(std::move(copy), width, height, programName());
}

}  // namespace core
}  // namespace kit
