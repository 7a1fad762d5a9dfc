// Windows side (tests): worker threads and background jobs, on real system threads.
#include "PlainDispatch.h"
#include "SynchedThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// A job that notes where it ran and ends with a result, or with an error when asked to.
class NotingJob : public T_UniqueBackgroundObject {
public:
    // How run ends: normally, or by throwing an Exception, a std::exception, or a plain int.
    enum class Ending { Normally, WithException, WithStdException, WithAnything };
    explicit NotingJob(Ending ending = Ending::Normally, int32_t result = 42)
        : FEnding(ending), FResult(result) {}

    // Every field, theResult included, is set before any throw, so a job that fails still returns
    // its result; the error tests expect 7.
    void run(void* Data) override {
        RanOnThread = GetCurrentThreadId();
        SawMarker = BackgroundJobRunning();
        GotData = Data;
        theResult = FResult;
        switch (FEnding) {
        case Ending::Normally:
            return;
        case Ending::WithException:
            throw Exception(L"job failed");
        case Ending::WithStdException:
            throw std::runtime_error("job failed");
        case Ending::WithAnything:
            throw 17;
        }
    }

    DWORD RanOnThread = 0;
    bool SawMarker = false;
    // Starts at 1 rather than null, so a test can tell that run stored the null it was given from
    // run never having been called.
    void* GotData = reinterpret_cast<void*>(1);

private:
    Ending FEnding;
    int32_t FResult;
};

TEST(BackgroundJob, RunsOnAnotherThreadAndReturnsItsResult) {
    NotingJob job;
    EXPECT_EQ(job.RunInBackground(DispatchWaitingMessages), 42);
    EXPECT_NE(job.RanOnThread, 0u);
    EXPECT_NE(job.RanOnThread, GetCurrentThreadId());
    EXPECT_TRUE(job.SawMarker) << "the marker is set while the job runs";
    EXPECT_EQ(job.GotData, nullptr);
    EXPECT_FALSE(BackgroundJobRunning());
}

// Jobs that end at once race their thread's end against the wait: each must still return, and
// the marker be cleared, every time.
TEST(BackgroundJob, JobsThatEndAtOnceOneAfterAnother) {
    // Each job returns its own i, so a result left over from the previous job would show as a
    // mismatch.
    for (int i = 0; i < 200; ++i) {
        NotingJob job(NotingJob::Ending::Normally, i);
        ASSERT_EQ(job.RunInBackground(DispatchWaitingMessages), i);
        ASSERT_FALSE(BackgroundJobRunning());
    }
}

class BackgroundJobError : public testing::TestWithParam<NotingJob::Ending> {};

TEST_P(BackgroundJobError, EndsOnlyTheWorkerThread) {
    NotingJob failing(GetParam(), 7);
    // The job threw after setting its result, yet RunInBackground returns that result, and the
    // marker is cleared again.
    EXPECT_EQ(failing.RunInBackground(DispatchWaitingMessages), 7);
    EXPECT_FALSE(BackgroundJobRunning());
    NotingJob next;
    EXPECT_EQ(next.RunInBackground(DispatchWaitingMessages), 42) << "the next job is accepted";
}

INSTANTIATE_TEST_SUITE_P(Kinds, BackgroundJobError,
                         testing::Values(NotingJob::Ending::WithException,
                                         NotingJob::Ending::WithStdException,
                                         NotingJob::Ending::WithAnything),
                         [](const auto& info) {
                             // Gives each error kind a readable name in the test list.
                             switch (info.param) {
                             case NotingJob::Ending::WithException:
                                 return "Exception";
                             case NotingJob::Ending::WithStdException:
                                 return "StdException";
                             default:
                                 return "AnythingElse";
                             }
                         });

TEST(SimpleThread, RunsTheActionWithItsDataAndFreesItself) {
    // A manual-reset event that starts unsignalled; the thread's action sets it.
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<void*> seen{nullptr};
    int data = 0;
    TSimpleThread::CreateSimple(
        false,
        [&](void* Data) {
            seen = Data;
            SetEvent(done.get());
        },
        &data);
    ASSERT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.load(), &data);
}

TEST(SimpleThread, SuspendedThreadWaitsForResume) {
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    TSimpleThread* thread = TSimpleThread::CreateSimple(
        true, [&](void*) { SetEvent(done.get()); }, nullptr);
    // Within 300 ms a thread created suspended has not run its action; only after Resume does the
    // event get set.
    EXPECT_EQ(WaitForSingleObject(done.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    thread->Resume();
    EXPECT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
}

} // namespace
