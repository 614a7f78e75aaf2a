/*
 * Gaussian elimination on a band stored row by row, each row's diagonal at offset lower_. The
 * constructor lays out zeros and the caller adds its entries. Then solve eliminates downwards and
 * substitutes back in place, so the entries serve one solve.
 */
#include "engine/series/series_band.hpp"

#include <algorithm>

namespace velloran::exact {

BandMatrix::BandMatrix(std::size_t n, std::size_t lower, std::size_t upper, Ticker& ticker)
    : n_(n), lower_(lower), upper_(upper), width_(lower + upper + 1) {
  // Up to hundreds of MiB: touched a chunk at a time, so that a stop is seen.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::size_t cells = n * width_;
  // Reserved whole, so no chunk's insert moves the cells already written.
  cells_.reserve(cells);
  while (cells_.size() < cells) {
    const std::size_t chunk = std::min(cells - cells_.size(), kChunk);
    cells_.insert(cells_.end(), chunk, 0.0);
    ticker.tick(chunk);
  }
}

void BandMatrix::solve(std::vector<double>& b, Ticker& ticker) {
  for (std::size_t k = 0; k < n_; ++k) {
    const double pivot = cells_[cell(k, k)];
    const std::size_t last_row = std::min(n_ - 1, k + lower_);
    const std::size_t last_col = std::min(n_ - 1, k + upper_);
    ticker.tick((last_row - k + 1) * (last_col - k + 1));
    for (std::size_t row = k + 1; row <= last_row; ++row) {
      const double factor = cells_[cell(row, k)] / pivot;
      if (factor == 0.0) continue;
      double* target = &cells_[cell(row, k)];
      const double* source = &cells_[cell(k, k)];
      // From 1: column k is not read again below the pivot, so its entry stays uncleared.
      for (std::size_t c = 1; c <= last_col - k; ++c) target[c] -= factor * source[c];
      b[row] -= factor * b[k];
    }
  }
  // Bottom up: b[row + c] already holds solved unknowns. With n_ at 0 neither loop runs, so n_ - 1
  // cannot wrap.
  for (std::size_t row = n_; row-- > 0;) {
    const std::size_t last_col = std::min(n_ - 1, row + upper_);
    double sum = b[row];
    const double* entries = &cells_[cell(row, row)];
    for (std::size_t c = 1; c <= last_col - row; ++c) sum -= entries[c] * b[row + c];
    b[row] = sum / entries[0];
  }
}

}  // namespace velloran::exact
