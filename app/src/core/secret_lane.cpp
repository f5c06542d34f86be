#include "core/secret_lane.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace quarrow::core {

namespace {

struct SecretJob {
  std::function<Status(const SecretCall&)> run;
  std::unique_ptr<SecretCall> call;
  std::promise<Status> done;
  std::once_flag answered;
  // The first answer stands: the job's own, or the lane's when it left the job behind.
  void answer(Status status) {
    std::call_once(answered, [&] { done.set_value(std::move(status)); });
  }
};

class SecretLane {
 public:
  static SecretLane& instance() {
    // Left to the end of the program: its thread may still wait on the bus then.
    static SecretLane* lane = new SecretLane;
    return *lane;
  }

  std::shared_future<Status> post(std::function<Status(const SecretCall&)> run,
                                  std::chrono::milliseconds limit) {
    auto job = std::make_unique<SecretJob>();
    job->run = std::move(run);
    job->call = std::make_unique<SecretCall>(limit, stop_.get_token());
    auto answer = job->done.get_future().share();
    std::lock_guard lock(mu_);
    if (stop_.stop_requested()) {
      job->answer(Error{kSecretCallCancelled});
      return answer;
    }
    jobs_.push_back(std::move(job));
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        jobs_.back()->answer(Error{"no thread for the credential store"});
        jobs_.pop_back();
        return answer;
      }
    }
    wake_.notify_one();
    return answer;
  }

  void stop() {
    std::deque<std::unique_ptr<SecretJob>> dropped;
    {
      std::lock_guard lock(mu_);
      dropped.swap(jobs_);
    }
    stop_.request_stop();  // cancels the running job's wait
    for (auto& job : dropped) job->answer(Error{kSecretCallCancelled});
  }

 private:
  // One job at a time, each on a thread of its own: a job whose current call
  // does not return by its limit and a moment more (a prompt libsecret waits
  // on even after its cancel) is left behind, answered with the limit's
  // words, and the next one starts. A job whose calls each answer in time
  // runs to its end, however many it makes.
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      std::shared_ptr<SecretJob> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      auto ended = std::make_shared<Ended>();
      try {
        std::thread([job, ended] {
          Status answer = job->call->ended() ? Status(Error{*job->call->ended()}) : job->run(*job->call);
          job->answer(std::move(answer));
          std::lock_guard held(ended->mu);
          ended->yes = true;
          ended->cv.notify_all();
        }).detach();
        std::unique_lock wait(ended->mu);
        // Each call moves the deadline on; the job is left only once its current call outlived it.
        while (
            !ended->cv.wait_until(wait, job->call->deadline() + kLeftBehindAfter, [&] { return ended->yes; }))
          if (std::chrono::steady_clock::now() >= job->call->deadline() + kLeftBehindAfter) {
            job->answer(Error{secret_call_timed_out_text(job->call->limit())});
            break;
          }
      } catch (const std::system_error&) {
        job->answer(Error{"no thread for the credential store"});
      }
      lock.lock();
    }
  }

  struct Ended {
    std::mutex mu;
    std::condition_variable cv;
    bool yes = false;
  };
  static constexpr std::chrono::seconds kLeftBehindAfter{2};

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<SecretJob>> jobs_;
  std::stop_source stop_;
  bool started_ = false;
};

}  // namespace

std::shared_future<Status> post_secret_job(std::function<Status(const SecretCall&)> job,
                                           std::chrono::milliseconds limit) {
  return SecretLane::instance().post(std::move(job), limit);
}

Status wait_for_secret_job(const std::shared_future<Status>& job) {
  // The lane answers every job: by its end, or once a call of it outlived the limit.
  return job.get();
}

void stop_secret_lane() { SecretLane::instance().stop(); }

}  // namespace quarrow::core
