/*
 * Maps the image's pages straight from the system and unmaps them when its unique_ptr lets go.
 */
#include "pcmodel/memory.h"

#include <sys/mman.h>

#include <new>

namespace pcmodel {

Memory::Image* Memory::allocate() {
    void* pages =
        mmap(nullptr, sizeof(Image), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<Image*>(pages);
}

void Memory::Release::operator()(Image* image) const {
    // The length must match the one allocate() mapped, or pages stay behind.
    munmap(image, sizeof(Image));
}

}  // namespace pcmodel
