/*
 * Checks that run_ordered spreads jobs over threads yet hands their outputs to the sink one at a
 * time and in index order. Each job writes a numbered label into the buffer it is given, so the
 * joined text reveals a lost, repeated or swapped output. Further tests cover an empty run, the
 * limit on outputs waiting for a slow job, and errors from either side. The last one checks the
 * processor count against the thread's affinity mask.
 */
#include "core/ordered_output.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace tess {
namespace {

using namespace std::chrono_literals;

// Job i writes "<i>;" into its buffer.
Result<std::size_t> label_job(std::size_t i, std::uint8_t* buffer) {
  std::string text = std::to_string(i) + ";";
  // No bounds are checked here, so the buffer must hold the longest label; with indexes up to 999
  // that is 4 bytes.
  std::memcpy(buffer, text.data(), text.size());
  return text.size();
}

std::string expected_labels(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += std::to_string(i) + ";";
  return all;
}

TEST(RunOrdered, OutputsArriveInIndexOrderWhateverFinishesFirst) {
  // With 3 jobs the delays are 6000, 4000 and 2000 microseconds, so the last job tends to finish
  // first and its output has to wait.
  const struct {
    const char* what;
    std::size_t count;
    unsigned threads;
    // Delay of job i, in microseconds: early jobs slow makes later ones finish first.
    int (*delay)(std::size_t i);
  } cases[] = {
      {"one job", 1, 4, [](std::size_t) { return 0; }},
      {"one thread", 40, 1, [](std::size_t) { return 0; }},
      {"more threads than jobs", 3, 8, [](std::size_t i) { return int(3 - i) * 2000; }},
      {"early jobs slowest", 60, 4, [](std::size_t i) { return i % 7 == 0 ? 3000 : 0; }},
      {"falling delays", 30, 8, [](std::size_t i) { return int(30 - i) * 300; }},
  };
  for (const auto& c : cases) {
    std::string got;
    std::mutex seen;
    std::atomic<int> in_sink{0};
    bool overlapped = false;
    auto job = [&](std::size_t i, std::uint8_t* buffer) {
      std::this_thread::sleep_for(std::chrono::microseconds(c.delay(i)));
      return label_job(i, buffer);
    };
    auto sink = [&](const std::uint8_t* data, std::size_t size) -> Status {
      // fetch_add answers the value before the addition, so anything but 0 means another call is
      // still inside the sink.
      if (in_sink.fetch_add(1) != 0) overlapped = true;
      {
        // Protects the text even if sink calls overlap, so that such a failure shows up in the
        // flag and not as a corrupted string.
        std::lock_guard lock(seen);
        got.append(reinterpret_cast<const char*>(data), size);
      }
      in_sink.fetch_sub(1);
      return {};
    };
    ASSERT_TRUE(run_ordered(c.count, c.threads, 64, job, sink).ok()) << c.what;
    EXPECT_EQ(got, expected_labels(c.count)) << c.what;
    EXPECT_FALSE(overlapped) << c.what << ": the sink was called from two threads at once";
  }
}

TEST(RunOrdered, NoJobsWriteNothing) {
  bool called = false;
  auto sink = [&](const std::uint8_t*, std::size_t) -> Status {
    called = true;
    return {};
  };
  EXPECT_TRUE(run_ordered(0, 4, 64, label_job, sink).ok());
  EXPECT_FALSE(called);
}

// A slow first job must not let the others run ahead without limit: each finished output
// holds a buffer until it is written.
TEST(RunOrdered, FinishedOutputsWaitingForAnEarlierOneAreBounded) {
  const unsigned threads = 4;
  std::atomic<std::size_t> finished{0};
  std::size_t finished_when_first_written = 0;
  auto job = [&](std::size_t i, std::uint8_t* buffer) {
    // The sleep holds back output 0, which must be written first, giving the other threads time to
    // run as far ahead as they are allowed.
    if (i == 0) std::this_thread::sleep_for(300ms);
    auto r = label_job(i, buffer);
    finished.fetch_add(1);
    return r;
  };
  bool first = true;
  auto sink = [&](const std::uint8_t*, std::size_t) -> Status {
    // Taken at the first write only, since later writes free buffers and let more jobs finish.
    if (first) finished_when_first_written = finished.load();
    first = false;
    return {};
  };
  ASSERT_TRUE(run_ordered(200, threads, 64, job, sink).ok());
  // Job 0 has to finish before its own output can be written, so the count is at least 1. The
  // upper limit is 2 * 4 = 8 of the 200 jobs.
  EXPECT_GE(finished_when_first_written, 1u);
  EXPECT_LE(finished_when_first_written, 2 * threads);
}

TEST(RunOrdered, FirstErrorStopsTheRunAndIsAnswered) {
  const struct {
    const char* what;
    std::size_t failing_job;  // SIZE_MAX: none
    // Counts sink calls from 0: with 3, the calls 0 to 2 succeed, the fourth fails, and the text
    // stays "0;1;2;".
    std::size_t failing_write;
    const char* text;
  } cases[] = {
      {"job fails", 5, SIZE_MAX, "job 5 failed"},
      {"first job fails", 0, SIZE_MAX, "job 0 failed"},
      {"sink fails", SIZE_MAX, 3, "No space left on device"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      std::atomic<std::size_t> writes{0};
      std::atomic<std::size_t> started{0};
      auto job = [&](std::size_t i, std::uint8_t* buffer) -> Result<std::size_t> {
        started.fetch_add(1);
        if (i == c.failing_job) return fail("job " + std::to_string(i) + " failed");
        return label_job(i, buffer);
      };
      std::string got;
      auto sink = [&](const std::uint8_t* data, std::size_t size) -> Status {
        if (writes.fetch_add(1) == c.failing_write) return fail(c.text);
        got.append(reinterpret_cast<const char*>(data), size);
        return {};
      };
      auto s = run_ordered(1000, threads, 64, job, sink);
      ASSERT_FALSE(s.ok()) << c.what;
      EXPECT_EQ(s.error(), c.text) << c.what;
      // Nothing from the failure on reaches the sink, and the run does not go on to the end.
      // With several threads a failing job may stop the writing of earlier outputs too.
      const std::string good = expected_labels(std::min(c.failing_job, c.failing_write));
      if (threads == 1 || c.failing_write != SIZE_MAX)
        EXPECT_EQ(got, good) << c.what << ", " << threads << " threads";
      else
        EXPECT_TRUE(good.starts_with(got)) << c.what << ": " << got;
      EXPECT_LT(started.load(), 1000u) << c.what << ", " << threads << " threads";
    }
  }
}

// Under `taskset -c 0` a run must not start a thread for every processor of the machine.
TEST(UsableProcessors, FollowsTheAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  EXPECT_EQ(usable_processors(), unsigned(CPU_COUNT(&old)));
  // Processor 0 may be missing from the mask, so the first permitted one is searched for.
  int first = 0;
  while (!CPU_ISSET(first, &old)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // A plain expectation lets the test continue on failure, so the old mask is still restored and
  // later tests on this thread do not stay on one processor.
  EXPECT_EQ(usable_processors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof old, &old), 0);
}

}  // namespace
}  // namespace tess
