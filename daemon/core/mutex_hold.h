// Holds a pthread mutex for the life of a scope. The daemon's locks are plain
// pthread mutexes: std::mutex and std::lock_guard would make the program need
// the C++ runtime library for their error path alone.
#pragma once

#include <pthread.h>

class MutexHold {
   public:
    explicit MutexHold(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~MutexHold() { pthread_mutex_unlock(mutex_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

   private:
    pthread_mutex_t* mutex_;
};
