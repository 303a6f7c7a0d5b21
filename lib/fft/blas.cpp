// OpenBLAS starts a pool of threads as it is loaded, one per CPU, each
// mapping a work buffer of its own; under a tight limit on the address
// space those threads wait for memory without end, and the process with
// them. So the library is not linked into the programs but loaded here,
// at the first product, after OPENBLAS_NUM_THREADS=1 has turned the pool
// off. The programs that never multiply matrices never load it.
#include "fft/blas.h"

#include <cblas.h>
#include <dlfcn.h>
#include <mutex>
#include <stdlib.h>

#include "frame/frame.h"

#ifndef VELMORA_OPENBLAS_SONAME
#define VELMORA_OPENBLAS_SONAME "libopenblas.so.0"
#endif

namespace {
typedef void (*dgemm_fn)(const enum CBLAS_ORDER, const enum CBLAS_TRANSPOSE,
                         const enum CBLAS_TRANSPOSE, const blasint,
                         const blasint, const blasint, const double,
                         const double *, const blasint, const double *,
                         const blasint, const double, double *,
                         const blasint);
dgemm_fn dgemm = nullptr;
std::once_flag loaded;

void load() {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    void *lib = dlopen(VELMORA_OPENBLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib) dgemm = (dgemm_fn)dlsym(lib, "cblas_dgemm");
    if (!dgemm)
        dief("%s: the BLAS " VELMORA_OPENBLAS_SONAME " cannot be loaded (Debian: "
             "libopenblas0): %s\n",
             program_name, lib ? "no cblas_dgemm in it" : dlerror());
}
}  // namespace

void blas_load() { std::call_once(loaded, load); }

void blas_dgemm(bool trans_b, int m, int n, int k, double alpha,
                const double *A, int lda, const double *B, int ldb,
                double beta, double *C, int ldc) {
    blas_load();
    dgemm(CblasRowMajor, CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans, m,
          n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}
