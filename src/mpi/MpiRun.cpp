#include "mpi/MpiRun.hh"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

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
constexpr unsigned long ahead_per_rank = 4;
// Positions a rank asks for before it has finished the one it clusters.
constexpr int requests_ahead = 2;

bool launched_by_mpi() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr ||
         std::getenv("PMI_RANK") != nullptr;
}

// Ends the process at once, from whichever thread (a failure of the MPI
// library is no failure of a position, and is never held).
[[noreturn]] void communication_failed(int rank, const char* what, int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  std::cout.flush();
  std::cerr << "fatal: rank " << rank << " could not " << what << ": " << std::string(text, length) << std::endl;
  std::_Exit(1);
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

// The messages of a rank other than 0 with rank 0, exchanged by a thread of
// their own: a large message moves only while its sender is inside the MPI
// library, so a result travels while the rank clusters its next position.
// The rank asks for requests_ahead positions at first and for one more with
// each result; at the end it tells rank 0 that it has finished.
class Messenger {
public:
  explicit Messenger(int rank) : rank_(rank), asks_(requests_ahead), unanswered_(requests_ahead) {
    thread_ = std::thread([this] { exchange(); });
  }
  ~Messenger() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    thread_.join();
  }
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // The next position to cluster; none when rank 0 has none left.
  std::optional<Assignment> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !assigned_.empty() || (stopped_ && unanswered_ == 0); });
    if (assigned_.empty()) return std::nullopt;
    const Assignment assignment = assigned_.front();
    assigned_.pop_front();
    return assignment;
  }

  // Sends a position's outcome; asks for one more position unless told.
  void deliver(std::string outcome, bool ask_more) {
    const std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(std::move(outcome));
    if (ask_more && !stopped_) {
      ++asks_;
      ++unanswered_;
    }
  }

private:
  void exchange() {
    std::list<std::pair<MPI_Request, std::string>> in_flight;
    const auto post = [&](int tag, std::string bytes) {
      in_flight.emplace_back(MPI_REQUEST_NULL, std::move(bytes));
      std::string& message = in_flight.back().second;
      check(MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD,
                      &in_flight.back().first),
            rank_, "send a message");
    };
    for (;;) {
      bool moved = false;
      int waiting = 0;
      check(MPI_Iprobe(0, assign_tag, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE), rank_, "look for positions");
      if (waiting) {
        Assignment assignment{};
        check(MPI_Recv(&assignment, sizeof assignment, MPI_BYTE, 0, assign_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
              rank_, "receive a position");
        const std::lock_guard<std::mutex> lock(mutex_);
        --unanswered_;
        if (assignment.item == no_more) {
          stopped_ = true;
        } else {
          assigned_.push_back(assignment);
        }
        changed_.notify_one();
        moved = true;
      }
      std::deque<std::string> outgoing;
      int asks = 0;
      bool finishing = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        outgoing.swap(outgoing_);
        asks = std::exchange(asks_, 0);
        finishing = finishing_;
      }
      // Each result goes before the request that follows it.
      for (std::string& outcome : outgoing) post(result_tag, std::move(outcome));
      for (; asks > 0; --asks) post(request_tag, {});
      for (auto message = in_flight.begin(); message != in_flight.end();) {
        int done = 0;
        check(MPI_Test(&message->first, &done, MPI_STATUS_IGNORE), rank_, "send a message");
        message = done ? in_flight.erase(message) : std::next(message);
        moved = moved || done;
      }
      if (finishing && outgoing.empty() && in_flight.empty()) break;
      if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    send(rank_, 0, finished_tag, {});
  }

  int rank_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Assignment> assigned_;
  std::deque<std::string> outgoing_;
  int asks_;
  int unanswered_;
  bool stopped_ = false;
  bool finishing_ = false;
  std::thread thread_;
};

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
  // The ranks other than 0 talk to rank 0 from a thread of their own.
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided);
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  state.set_rank(rank);
  if (size > 1 && provided < MPI_THREAD_SERIALIZED && rank == 0) {
    fatal_exit("the MPI library lets no thread but the first call it; a run over ranks needs one more");
  }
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
  Messenger messenger(rank_);
  for (;;) {
    state_.enter(RankState::Stage::waiting);
    const std::optional<Assignment> next = messenger.next();
    if (!next) break;
    state_.enter(RankState::Stage::clustering, profiles[next->index].get_rsd_pos());
    const PositionOutcome outcome = cluster_held(manager, profiles, models, next->item, next->index);
    messenger.deliver(encode(outcome), !outcome.failure);
    // Rank 0 ends the job when it comes to the failed position.
    if (outcome.failure) {
      state_.enter(RankState::Stage::waiting);
      for (;;) pause();
    }
  }
  state_.enter(RankState::Stage::finished);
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
