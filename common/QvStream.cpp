/*
 * Holds the bookkeeping shared by streams: a reference count that deletes the object at zero, a
 * stored time-out, two attribute bytes and an address defaulting to 0.0.0.0. The hold-on,
 * continue, break and deadline hooks do nothing at this level.
 */
#include "common/QvStream.h"

QvStream::QvStream() : timeout_(0), refCount_(0), attributes_{0, 0}, address_("0.0.0.0") {}

QvStream::~QvStream() = default;

int32_t QvStream::GetRefCount() const { return refCount_; }

int32_t QvStream::AddRef() { return ++refCount_; }

// Deletion happens only on the step from 1 to 0.
void QvStream::Release() {
  if (--refCount_ == 0) {
    delete this;
  }
}

void QvStream::SetTimeout(int32_t seconds) { timeout_ = seconds; }

bool QvStream::HoldOn() { return false; }

void QvStream::Continue() {}

void QvStream::BreakWait() {}

void QvStream::SetAttributes(uint8_t first, uint8_t second) {
  attributes_[0] = first;
  attributes_[1] = second;
}

void QvStream::GetAttributes(uint8_t* first, uint8_t* second) const {
  if (first) {
    *first = attributes_[0];
  }
  if (second) {
    *second = attributes_[1];
  }
}

void QvStream::SetAddress(const std::string& address) { address_ = address; }

std::string QvStream::GetAddress() const { return address_; }

void QvStream::SetDeadline(int32_t) {}
