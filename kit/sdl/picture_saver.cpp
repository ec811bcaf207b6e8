/*
 * Hands pictures from the calling thread to one detached saving thread through a queue under a
 * single mutex. savePictureSoon reserves the file before queueing, so the number is taken at the
 * call, and savingThread writes the jobs one at a time with the mutex released. finishPictures
 * waits on the same condition variable until nothing is queued or being written.
 */
#include "picture_saver.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "../platform.h"
#include "picture_save.h"

namespace kit {
namespace {

struct PictureJob {
    ReservedPicture file;
    std::vector<std::uint32_t> picture;
    int width;
    int height;
};

// The mutex guards the other fields. `changed` announces both a new job and a finished one, and
// its waiters test different conditions, hence notify_all.
struct SaveQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PictureJob> waiting;
    bool writing = false;       // the saving thread holds a job
    bool threadStarted = false;
};

SaveQueue& queue() {
    // Never destroyed: the saving thread may still use it while the
    // process ends.
    static SaveQueue* const theQueue = new SaveQueue;
    return *theQueue;
}

// Called without the queue's mutex, so a slow disk does not hold up callers adding pictures.
void write(PictureJob& job) {
    std::string error;
    if (writePicture(job.file, job.picture.data(), job.width, job.height, error)) {
        std::printf("%s\n", job.file.path.c_str());
        std::fflush(stdout);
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
        // Set under the same lock as the pop; otherwise finishPictures could see an empty queue
        // while this job is still unwritten.
        q.writing = true;
        guard.unlock();
        write(job);
        job = PictureJob{};  // the picture's memory goes before the next wait
        guard.lock();
        q.writing = false;
        q.changed.notify_all();
    }
}

}  // namespace

void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName) {
    PictureJob job{ReservedPicture{}, std::move(picture), width, height};
    std::string error;
    if (!reservePicture(programName, job.file, error)) {
        core::reportRequestFailure("The picture cannot be saved: " + error);
        return;
    }
    SaveQueue& q = queue();
    std::unique_lock<std::mutex> guard(q.mutex);
    if (!q.threadStarted) {
        try {
            // The new thread blocks on the mutex held here until the job is queued. If the start
            // throws, threadStarted stays false and the next picture tries again.
            std::thread(savingThread).detach();
            q.threadStarted = true;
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
    // Failed pictures count as finished, and ones queued during the wait are waited for too. At
    // the limit the condition is tested once more, so a zero limit simply asks whether work is
    // left.
    return q.changed.wait_for(guard, limit, [&] { return q.waiting.empty() && !q.writing; });
}

}  // namespace kit
