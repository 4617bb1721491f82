#pragma once
// The morph analysis's arrays of doubles, written as whole-vector arithmetic:
// every operation returns a new vector and leaves its operands unchanged.
// Two-operand operations give a result of the left operand's length and read
// the right operand at the same positions (it is at least as long).
//
// Threads: plain values; analysis worker threads only (they allocate).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

class DyxVector {
public:
    DyxVector() = default;
    explicit DyxVector(size_t n, double value = 0.0) : values_(n, value) {}
    DyxVector(std::initializer_list<double> values) : values_(values) {}

    size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }
    double* data() noexcept { return values_.data(); }
    const double* data() const noexcept { return values_.data(); }
    double& operator[](size_t i) noexcept { return values_[i]; }
    double operator[](size_t i) const noexcept { return values_[i]; }
    double* begin() noexcept { return values_.data(); }
    double* end() noexcept { return values_.data() + values_.size(); }
    const double* begin() const noexcept { return values_.data(); }
    const double* end() const noexcept { return values_.data() + values_.size(); }
    double front() const noexcept { return values_.front(); }
    double back() const noexcept { return values_.back(); }

    void resize(size_t n, double value = 0.0) { values_.resize(n, value); }
    void clear() noexcept { values_.clear(); }
    void push_back(double v) { values_.push_back(v); }
    void push_front(double v) { values_.insert(values_.begin(), v); }
    bool operator==(const DyxVector&) const = default;

    DyxVector scale(double s) const;
    DyxVector multiply(const DyxVector& w) const;
    DyxVector subtract(const DyxVector& w) const;
    DyxVector add(const DyxVector& w) const;
    DyxVector divide(const DyxVector& w) const;
    DyxVector pow(double s) const;
    // Sign bit cleared.
    DyxVector abs() const;
    // 1 above 0, 0 for 0 and -0, -1 otherwise (NaN included).
    DyxVector sign() const;
    // v[i + 1] - v[i]; empty below two elements.
    DyxVector diff() const;
    // v[first] .. v[last - 1].
    DyxVector slice(size_t first, size_t last) const;
    // v[idx[0]], v[idx[1]], ... in the order of idx.
    DyxVector gather(const std::vector<uint64_t>& idx) const;

private:
    std::vector<double> values_;
};

// s times v: the same as v.scale(s).
DyxVector scaleVector(const double& s, const DyxVector& v);
// n values from a to b: i * (1 / (n - 1)) * (b - a) + a; the single value b
// for n of 0 or 1.
DyxVector linspace(double a, double b, size_t n);
// Element-wise larger / smaller, v[i] where equal; over v's length.
DyxVector elementMax(const DyxVector& v, const DyxVector& w);
DyxVector elementMin(const DyxVector& v, const DyxVector& w);
// start + v[0]^2 + v[1]^2 + ...
double sumOfSquares(const DyxVector& v, double start);
// 440 * 2^((m - 69) / 12) Hz.
double midiNoteToHz(double m);
// v resized to n, v[i] = samples[i].
void toDoubleVector(const float* samples, size_t n, DyxVector& v);
