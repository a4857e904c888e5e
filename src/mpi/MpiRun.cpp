#include "mpi/MpiRun.hh"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string_view>

#include "common/fatal.hh"
#include "distributed/PositionOutcome.hh"

namespace {

enum Tag : int { start_tag = 1, request_tag, assign_tag, result_tag, rank_failure_tag, finished_tag };

// An assignment: the place of the position in the run's list and its profile's index.
struct Assignment {
  std::uint64_t item;
  std::uint64_t index;
};
constexpr std::uint64_t no_more = ~std::uint64_t{0};

// Positions handed out but not yet written, per rank: bounds what rank 0
// holds of the clusters that wait for their turn.
constexpr unsigned long ahead_per_rank = 3;
// Positions a rank asks for before it has finished the one it clusters.
constexpr int requests_ahead = 2;

bool launched_by_mpi() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr ||
         std::getenv("PMI_RANK") != nullptr;
}

[[noreturn]] void communication_failed(int rank, const char* what, int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  fatal_exit("rank " + std::to_string(rank) + " could not " + what + ": " + std::string(text, length));
}

void check(int code, int rank, const char* what) {
  if (code != MPI_SUCCESS) communication_failed(rank, what, code);
}

// A message from any rank: its tag, its source and its bytes.
struct Message {
  int tag = 0;
  int source = 0;
  std::string bytes;
};

Message receive(int rank, bool wait, bool& received) {
  MPI_Status status;
  int waiting = 1;
  if (wait) {
    check(MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &status), rank, "wait for a message");
  } else {
    check(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), rank, "look for messages");
  }
  received = waiting != 0;
  Message message;
  if (!received) return message;
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  message.tag = status.MPI_TAG;
  message.source = status.MPI_SOURCE;
  message.bytes.resize(static_cast<std::size_t>(size));
  check(MPI_Recv(message.bytes.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE),
        rank, "receive a message");
  return message;
}

void send(int rank, int to, int tag, std::string_view bytes) {
  check(MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD), rank,
        "send a message");
}

// The position at index clustered with failures held: the outcome to write in its place.
PositionOutcome cluster_held(const FragmentManager& manager, std::vector<ResidueProfile>& profiles,
                             const PoseMap& models, unsigned long item, unsigned long index) {
  PositionOutcome outcome;
  outcome.item = item;
  const FatalCapture capture;
  PoseMap windows;
  try {
    windows = manager.cut_windows(profiles, index, models);
  } catch (const CapturedFatal& failure) {
    outcome.failure = failure.report;
    return outcome;
  }
  try {
    outcome.clusters = profiles[index].cluster_windows(std::move(windows));
  } catch (const CapturedFatal& failure) {
    outcome.failure = failure.report;
    outcome.announced = true;
  }
  return outcome;
}

// The exit of a rank whose start-up ended the process, held back until rank
// 0 has started, so that a failure every rank meets is reported once, by rank 0.
MpiRun* starting_rank = nullptr;

void hold_exit() {
  if (starting_rank != nullptr) starting_rank->fail_start_up("ended before its first position");
}

}  // namespace

std::unique_ptr<MpiRun> MpiRun::start() {
  if (!launched_by_mpi()) return nullptr;
  RankState& state = guard_rank();
  // Open MPI's shared-memory transport reads large messages straight out of
  // the sender's memory; when the sender dies meanwhile it prints a line of
  // its own, beside the one the rank's guard writes. Copying through shared
  // memory costs nothing worth having at the sizes sent here.
  setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 0);
  int provided = 0;
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  state.set_rank(rank);
  return std::unique_ptr<MpiRun>(new MpiRun(rank, size, state));
}

MpiRun::~MpiRun() {
  state_.enter(RankState::Stage::finished);
  MPI_Finalize();
}

void MpiRun::begin_start_up() {
  const int null_device = open("/dev/null", O_WRONLY);
  if (null_device >= 0) {
    std::fflush(stdout);
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
  }
  starting_rank = this;
  std::atexit(hold_exit);
}

void MpiRun::await_start() {
  char nothing = 0;
  check(MPI_Recv(&nothing, 1, MPI_BYTE, 0, start_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE), rank_,
        "wait for rank 0 to start");
}

void MpiRun::fail_start_up(const std::string& report) {
  starting_rank = nullptr;
  await_start();
  send(rank_, 0, rank_failure_tag, report);
  state_.enter(RankState::Stage::waiting);
  // Rank 0 ends the job.
  for (;;) pause();
}

void MpiRun::serve_positions(const FragmentManager& manager, std::vector<ResidueProfile>& profiles,
                             const PoseMap& models) {
  starting_rank = nullptr;
  await_start();
  std::deque<Assignment> assigned;
  int unanswered = 0;
  bool stopped = false;
  const auto ask = [&] {
    send(rank_, 0, request_tag, {});
    ++unanswered;
  };
  for (int k = 0; k < requests_ahead; ++k) ask();
  for (;;) {
    // Take in the answers that have come, and wait for one when there is nothing to do.
    while (unanswered > 0) {
      int waiting = 0;
      if (!assigned.empty()) {
        check(MPI_Iprobe(0, assign_tag, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE), rank_, "look for positions");
        if (!waiting) break;
      }
      state_.enter(RankState::Stage::waiting);
      Assignment assignment{};
      check(MPI_Recv(&assignment, sizeof assignment, MPI_BYTE, 0, assign_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE), rank_,
            "receive a position");
      --unanswered;
      if (assignment.item == no_more) {
        stopped = true;
      } else {
        assigned.push_back(assignment);
      }
    }
    if (assigned.empty()) break;
    const Assignment next = assigned.front();
    assigned.pop_front();
    state_.enter(RankState::Stage::clustering, profiles[next.index].get_rsd_pos());
    const PositionOutcome outcome = cluster_held(manager, profiles, models, next.item, next.index);
    send(rank_, 0, result_tag, encode(outcome));
    // Rank 0 ends the job when it comes to the failed position.
    if (outcome.failure) {
      state_.enter(RankState::Stage::waiting);
      for (;;) pause();
    }
    if (!stopped) ask();
  }
  state_.enter(RankState::Stage::finished);
  send(rank_, 0, finished_tag, {});
}

void MpiRun::cluster_positions(const FragmentManager& manager, std::vector<ResidueProfile>& profiles,
                               const PoseMap& models, std::ostream& report, const std::string& report_path,
                               const PositionRange& range) {
  state_.set_report(std::filesystem::absolute(report_path).c_str());
  state_.set_report_size(0);
  for (int other = 1; other < size_; ++other) send(rank_, other, start_tag, std::string_view("", 1));

  const std::vector<unsigned long> indices = manager.visited_positions(profiles, range);
  const unsigned long count = indices.size();
  const unsigned long ahead = ahead_per_rank * static_cast<unsigned long>(size_);
  std::map<unsigned long, PositionOutcome> outcomes;
  std::deque<int> asking;
  unsigned long next_written = 0, next_handed = 0;
  int finished = 0;
  const auto may_hand_out = [&] { return next_handed < count && next_handed < next_written + ahead; };
  const auto done = [&] { return next_written == count && finished == size_ - 1; };

  const auto take_in = [&](const Message& message) {
    switch (message.tag) {
      case request_tag:
        asking.push_back(message.source);
        break;
      case result_tag: {
        PositionOutcome outcome;
        try {
          outcome = decode(message.bytes);
        } catch (const std::exception& e) {
          fatal_exit("rank " + std::to_string(message.source) + " sent what is not a position's clusters: " + e.what());
        }
        outcomes.emplace(outcome.item, std::move(outcome));
        break;
      }
      case rank_failure_tag:
        fatal_exit("rank " + std::to_string(message.source) + " failed before its first position: " + message.bytes);
      case finished_tag:
        ++finished;
        break;
      default:
        fatal_exit("rank " + std::to_string(message.source) + " sent a message of unknown kind " +
                   std::to_string(message.tag));
    }
  };

  manager.announce_loop();
  while (!done()) {
    for (bool received = true; received;) {
      const Message message = receive(rank_, false, received);
      if (received) take_in(message);
    }
    while (!asking.empty() && (may_hand_out() || next_handed == count)) {
      Assignment assignment{no_more, no_more};
      if (next_handed < count) {
        assignment = {next_handed, indices[next_handed]};
        ++next_handed;
      }
      send(rank_, asking.front(), assign_tag,
           std::string_view(reinterpret_cast<const char*>(&assignment), sizeof assignment));
      asking.pop_front();
    }

    const auto ready = outcomes.find(next_written);
    if (ready != outcomes.end()) {
      const unsigned long index = indices[next_written];
      ResidueProfile& profile = profiles[index];
      state_.enter(RankState::Stage::writing, profile.get_rsd_pos());
      manager.prepare_position(profiles, index);
      PositionOutcome outcome = std::move(ready->second);
      outcomes.erase(ready);
      if (outcome.failure) {
        if (outcome.announced) profile.announce_clustering();
        fatal_exit(*outcome.failure);
      }
      profile.announce_clustering();
      profile.write_clusters(std::move(outcome.clusters), manager.get_window_size(), models, report,
                             manager.get_position_output());
      state_.set_report_size(static_cast<long long>(report.tellp()));
      ++next_written;
    } else if (may_hand_out()) {
      const unsigned long item = next_handed++;
      state_.enter(RankState::Stage::clustering, profiles[indices[item]].get_rsd_pos());
      outcomes.emplace(item, cluster_held(manager, profiles, models, item, indices[item]));
    } else if (!done()) {
      state_.enter(RankState::Stage::waiting);
      bool received = false;
      take_in(receive(rank_, true, received));
    }
  }
  manager.finish_loop();
}
