// Preloaded into a program under test (LD_PRELOAD), with EXIT_TWICE_FIFO
// naming a named pipe: at its load it registers an exit handler, which
// writes "an exit handler registered before main ran" to standard error
// when it runs, and starts a thread that waits for a byte through the pipe;
// then it registers a second one, which writes "an exit handler registered
// after main ran" (the C library's exit() runs it before any other), and two
// threads call exit(5) at the same moment.  Without the variable
// it does nothing.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

pthread_barrier_t together;

void sayAnEarlyHandlerRan() {
  static const char text[] = "an exit handler registered before main ran\n";
  [[maybe_unused]] const auto written = ::write(2, text, sizeof text - 1);
}

void sayALateHandlerRan() {
  static const char text[] = "an exit handler registered after main ran\n";
  [[maybe_unused]] const auto written = ::write(2, text, sizeof text - 1);
}

void* exitAtOnce(void*) {
  pthread_barrier_wait(&together);
  std::exit(5);
}

void* waitForTheWord(void* fifo) {
  const int fd = ::open(static_cast<const char*>(fifo), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  while (fd >= 0 && ::read(fd, &byte, 1) != 1) {
  }
  std::atexit(&sayALateHandlerRan);
  pthread_t first, second;
  pthread_create(&first, nullptr, &exitAtOnce, nullptr);
  pthread_create(&second, nullptr, &exitAtOnce, nullptr);
  pthread_join(first, nullptr);
  pthread_join(second, nullptr);
  return nullptr;
}

__attribute__((constructor)) void armTheExits() {
  const char* fifo = std::getenv("EXIT_TWICE_FIFO");
  if (fifo == nullptr) return;
  std::atexit(&sayAnEarlyHandlerRan);
  pthread_barrier_init(&together, nullptr, 2);
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, &waitForTheWord, ::strdup(fifo)) == 0) pthread_detach(waiter);
}

}  // namespace
