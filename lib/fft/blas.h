// The BLAS of the matrix products: OpenBLAS, loaded when the first product
// is asked for, with its own thread pool off (every call single-threaded;
// the callers share the work among their threads).
#ifndef VELMORA_BLAS_H
#define VELMORA_BLAS_H

// Loads the library, if not yet loaded: to be called before the threads
// that multiply start (the loading sets an environment variable). Ends the
// run with one line naming the program when the library cannot be loaded.
void blas_load();

// C (m x n) = alpha op(A) op(B) + beta C, row-major, op(B) = B^T when
// `trans_b`: the BLAS's dgemm (loaded first if need be).
void blas_dgemm(bool trans_b, int m, int n, int k, double alpha,
                const double *A, int lda, const double *B, int ldb,
                double beta, double *C, int ldc);

#endif
