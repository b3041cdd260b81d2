// A preload library (LD_PRELOAD) that records every GTK+ or GDK call a thread
// makes without the GDK thread lock while it is not the GUI thread, every
// second take of the lock by a thread that holds it already (a deadlock) and
// every release by a thread that does not hold it.
//
// The wrappers (generated from the program's imports by make_trampolines.py)
// jump through gdkLockCheckBefore to the real function found with
// dlsym(RTLD_NEXT).  The lock is followed exactly: before gdk_threads_init
// runs, this library installs lock functions of its own
// (gdk_threads_set_lock_functions), so GTK+'s own takes and releases (the
// main loop's, the event dispatch's) are seen as well as the program's
// gdk_threads_enter and gdk_threads_leave.  The GUI thread is the thread that
// calls gtk_init or gtk_init_check (the main thread until then).
//
// Each finding goes once per call site to the file named by
// GDK_LOCK_CHECK_RECORD (standard error when unset), as a line
//   == KIND: FUNCTION on thread TID (GUI thread TID)
// followed by one line per frame, "   MODULE+0xOFFSET SYMBOL".  KIND is
// "unlocked", "gui-unlocked" (the GUI thread without the lock), "taken twice"
// or "released unheld".  Built without the sanitizers; under AddressSanitizer
// the sanitizer's runtime is preloaded before it.

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
extern const char* const gdkLockCheckNames[];
extern const std::size_t gdkLockCheckCount;
extern void* gdkLockCheckSlots[];
__attribute__((visibility("hidden"))) void* gdkLockCheckBefore(unsigned index, void* returnAddress);
}

namespace {

// Keeps the argument registers (and %al of a variadic call), asks
// gdkLockCheckBefore with the function's number (in %r11) and the caller's
// return address, and jumps to the function it gives.
asm(R"(
  .text
  .globl gdk_lock_check_common
  .hidden gdk_lock_check_common
  .type gdk_lock_check_common, @function
gdk_lock_check_common:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  subq $192, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movq %rax, 48(%rsp)
  movdqu %xmm0, 64(%rsp)
  movdqu %xmm1, 80(%rsp)
  movdqu %xmm2, 96(%rsp)
  movdqu %xmm3, 112(%rsp)
  movdqu %xmm4, 128(%rsp)
  movdqu %xmm5, 144(%rsp)
  movdqu %xmm6, 160(%rsp)
  movdqu %xmm7, 176(%rsp)
  movl %r11d, %edi
  movq 8(%rbp), %rsi
  call gdkLockCheckBefore
  movq %rax, %r11
  movq 0(%rsp), %rdi
  movq 8(%rsp), %rsi
  movq 16(%rsp), %rdx
  movq 24(%rsp), %rcx
  movq 32(%rsp), %r8
  movq 40(%rsp), %r9
  movq 48(%rsp), %rax
  movdqu 64(%rsp), %xmm0
  movdqu 80(%rsp), %xmm1
  movdqu 96(%rsp), %xmm2
  movdqu 112(%rsp), %xmm3
  movdqu 128(%rsp), %xmm4
  movdqu 144(%rsp), %xmm5
  movdqu 160(%rsp), %xmm6
  movdqu 176(%rsp), %xmm7
  leave
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
  .size gdk_lock_check_common, .-gdk_lock_check_common
)");

pthread_mutex_t gdkMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t recordMutex = PTHREAD_MUTEX_INITIALIZER;
thread_local bool holding = false;
std::atomic<long> guiThread{0};
int recordFd = 2;

long threadId() { return syscall(SYS_gettid); }

long currentGuiThread() {
  const long gui = guiThread.load();
  return gui != 0 ? gui : static_cast<long>(getpid());
}

// Call sites already recorded: (kind, function, return address).
struct Seen {
  int kind;
  unsigned index;
  void* where;
};
Seen seen[4096];
std::size_t seenCount = 0;

void appendFrame(char* line, std::size_t size, void* address) {
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    const auto offset = reinterpret_cast<char*>(address) - static_cast<char*>(info.dli_fbase);
    std::snprintf(line, size, "   %s+0x%lx %s\n", info.dli_fname, static_cast<unsigned long>(offset),
                  info.dli_sname != nullptr ? info.dli_sname : "");
  } else {
    std::snprintf(line, size, "   ?+%p\n", address);
  }
}

bool ownFrame(void* address) {
  static Dl_info own{};
  static const bool known = dladdr(reinterpret_cast<void*>(&appendFrame), &own) != 0;
  Dl_info info{};
  return known && dladdr(address, &info) != 0 && info.dli_fbase == own.dli_fbase;
}

const char* const kindNames[] = {"unlocked", "gui-unlocked", "taken twice", "released unheld"};

void record(int kind, const char* function, unsigned index, void* where) {
  pthread_mutex_lock(&recordMutex);
  for (std::size_t i = 0; i < seenCount; ++i) {
    if (seen[i].kind == kind && seen[i].index == index && seen[i].where == where) {
      pthread_mutex_unlock(&recordMutex);
      return;
    }
  }
  if (seenCount < sizeof seen / sizeof seen[0]) seen[seenCount++] = Seen{kind, index, where};
  char text[8192];
  const int head = std::snprintf(text, sizeof text, "== %s: %s on thread %ld (GUI thread %ld)\n", kindNames[kind],
                                 function, threadId(), currentGuiThread());
  std::size_t used = static_cast<std::size_t>(head);
  void* frames[24];
  const int depth = backtrace(frames, 24);
  for (int i = 0; i < depth && used < sizeof text - 512; ++i) {
    if (ownFrame(frames[i])) continue;
    appendFrame(text + used, sizeof text - used, frames[i]);
    used += std::strlen(text + used);
  }
  if (write(recordFd, text, used) < 0) {
  }
  pthread_mutex_unlock(&recordMutex);
}

void lockGdk() {
  if (holding) record(2, "gdk_threads_enter", ~0u, __builtin_return_address(0));
  pthread_mutex_lock(&gdkMutex);
  holding = true;
}

void unlockGdk() {
  if (!holding) {
    record(3, "gdk_threads_leave", ~0u, __builtin_return_address(0));
    return;
  }
  holding = false;
  pthread_mutex_unlock(&gdkMutex);
}

void* real(unsigned index) {
  void* f = __atomic_load_n(&gdkLockCheckSlots[index], __ATOMIC_ACQUIRE);
  if (f == nullptr) {
    f = dlsym(RTLD_NEXT, gdkLockCheckNames[index]);
    if (f == nullptr) {
      std::fprintf(stderr, "gdk lock check: no function %s\n", gdkLockCheckNames[index]);
      std::abort();
    }
    __atomic_store_n(&gdkLockCheckSlots[index], f, __ATOMIC_RELEASE);
  }
  return f;
}

// Whether the return address lies in the program's executable (found through
// its entry point: the executable exports no symbols of its own).
bool calledFromProgram(void* where) {
  Dl_info info{};
  static Dl_info program{};
  static const bool known = dladdr(reinterpret_cast<void*>(getauxval(AT_ENTRY)), &program) != 0;
  return known && dladdr(where, &info) != 0 && info.dli_fbase == program.dli_fbase;
}

__attribute__((constructor)) void openRecord() {
  if (const char* path = std::getenv("GDK_LOCK_CHECK_RECORD"); path != nullptr && *path != '\0') {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // Above the standard streams: a program started with one of them closed
    // puts its own there.
    if (fd >= 0 && fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
    if (fd >= 0) recordFd = fd;
  }
}

}  // namespace

extern "C" void* gdkLockCheckBefore(unsigned index, void* returnAddress) {
  const char* name = gdkLockCheckNames[index];
  if (std::strcmp(name, "gdk_threads_init") == 0) {
    using SetLock = void (*)(void (*)(), void (*)());
    if (auto set = reinterpret_cast<SetLock>(dlsym(RTLD_NEXT, "gdk_threads_set_lock_functions")))
      set(&lockGdk, &unlockGdk);
    return real(index);
  }
  if (std::strcmp(name, "gtk_init") == 0 || std::strcmp(name, "gtk_init_check") == 0) guiThread = threadId();
  if (holding) return real(index);
  // GObject's functions are used by every library from threads of its own:
  // only the program's own calls count.
  if (std::strncmp(name, "g_", 2) == 0 && !calledFromProgram(returnAddress)) return real(index);
  record(threadId() == currentGuiThread() ? 1 : 0, name, index, returnAddress);
  return real(index);
}
