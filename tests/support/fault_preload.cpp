// Loaded with LD_PRELOAD into a child process of a test, to make what a slow, failing or shared disk does:
//   TENVO_FAULT_FOLDER_FSYNC=<errno>  fsync of a folder fails with that errno, after
//   TENVO_FAULT_FOLDER_FSYNC_AFTER=<n> the first n of them (0 when not set) have passed
//   TENVO_FAULT_SYNC_EINTR=<n>       the first n fdatasync and fsync calls are interrupted (EINTR)
//   TENVO_FAULT_SYNC_COUNT=<path>    at the end, the number of folder fsyncs is written to <path>
//   TENVO_FAULT_AT_SYNC=<path>       at the first fdatasync of a file in <path>'s folder, <path> appears, as
//                                    another window's result written meanwhile
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int envNumber(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

std::atomic<int> interrupted{0};
std::atomic<int> folderSyncs{0};
std::atomic<bool> appeared{false};

bool interrupt() {
  const int wanted = envNumber("TENVO_FAULT_SYNC_EINTR");
  if (interrupted.fetch_add(1) >= wanted) return false;
  errno = EINTR;
  return true;
}

// The folder of the file `fd` is open on, with its final '/'.
bool inFolderOf(int fd, const char* path) {
  char self[64], where[4096];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(self, where, sizeof where - 1);
  if (n <= 0) return false;
  where[n] = 0;
  const char* slash = std::strrchr(path, '/');
  const char* own = std::strrchr(where, '/');
  return slash && own && own - where == slash - path && std::strncmp(where, path, size_t(slash - path)) == 0;
}

void appear(int syncing) {
  const char* path = std::getenv("TENVO_FAULT_AT_SYNC");
  if (!path || !inFolderOf(syncing, path) || appeared.exchange(true)) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char text[] = "the other window's";
  if (::write(fd, text, sizeof text - 1) < 0) errno = 0;
  ::close(fd);
}

}  // namespace

__attribute__((destructor)) void writeCount() {
  const char* path = std::getenv("TENVO_FAULT_SYNC_COUNT");
  if (!path) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%d\n", folderSyncs.load());
    std::fclose(f);
  }
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  if (interrupt()) return -1;
  appear(fd);
  return real(fd);
}

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  if (interrupt()) return -1;
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  const int seen = folder ? folderSyncs.fetch_add(1) : 0;
  if (const int err = envNumber("TENVO_FAULT_FOLDER_FSYNC");
      err && folder && seen >= envNumber("TENVO_FAULT_FOLDER_FSYNC_AFTER")) {
    errno = err;
    return -1;
  }
  return real(fd);
}
