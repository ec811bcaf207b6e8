// F12's policy (see picture_saving.h): the name, its reservation, the
// saving thread and the report. The platform only creates the file and
// encodes the PNG into it.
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

constexpr int kMostPictureNumbers = 1000000;
// How long the end of the process waits for the pictures asked for.
constexpr auto kEndWait = std::chrono::seconds(10);

struct PictureJob {
    platform::PictureFile file;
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
    std::string error;
    if (platform::encodePicture(job.file, job.picture.data(), job.width, job.height, error)) {
        platform::printLine(job.file.path);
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

bool reservePicture(const std::string& programName, platform::PictureFile& file, std::string& error) {
    for (int n = 1; n < kMostPictureNumbers; ++n) {
        switch (platform::createPictureFile(pictureFileName(programName, n), file, error)) {
            case platform::NewFile::created:
                return true;
            case platform::NewFile::exists:
                continue;
            case platform::NewFile::failed:
                return false;
        }
    }
    error = "no free file name for the picture";
    return false;
}

void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName) {
    PictureJob job{platform::PictureFile{}, std::move(picture), width, height};
    std::string error;
    if (!reservePicture(programName, job.file, error)) {
        core::reportRequestFailure("The picture cannot be saved: " + error);
        return;
    }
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
    savePictureSoon(std::move(copy), width, height, platform::programName());
}

}  // namespace core
}  // namespace kit
