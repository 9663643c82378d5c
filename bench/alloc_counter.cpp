// An allocation counter to load with LD_PRELOAD: every malloc, calloc,
// realloc and aligned allocation of the program, from any thread and from
// any library (operator new included, which calls malloc), adds one to a count
// kept in the shared file named by BENCH_ALLOC_FILE. A benchmark reads the
// count while the program runs, at moments it chooses.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

long long g_early = 0;  // counted before the file was mapped
long long* g_count = &g_early;

void Count() {
  __atomic_fetch_add(__atomic_load_n(&g_count, __ATOMIC_ACQUIRE), 1, __ATOMIC_RELAXED);
}

// Maps the count's file once the program is loaded; what was counted until
// then is carried over.
__attribute__((constructor)) void MapCount() {
  const char* path = getenv("BENCH_ALLOC_FILE");
  if (path == nullptr) return;
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(long long)) != 0) {
    close(fd);
    return;
  }
  void* shared = mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (shared == MAP_FAILED) return;
  auto* count = static_cast<long long*>(shared);
  *count = __atomic_load_n(&g_early, __ATOMIC_RELAXED);
  __atomic_store_n(&g_count, count, __ATOMIC_RELEASE);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  Count();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* valloc(std::size_t size) {
  Count();
  return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"
