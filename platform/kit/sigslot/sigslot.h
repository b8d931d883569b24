#pragma once
// Signals and slots: a signal calls the member functions connected to it, in connection order.
//
// A receiver derives from has_slots<>; destroying either the signal or the receiver drops their
// connections. A slot may disconnect itself, other receivers or connect new ones while the
// signal emits: disconnected receivers are not called again, and receivers connected during an
// emission are first called by the next one. A signal must outlive its own emission.
//
// The lock policy of a signal guards its connection list, the policy of a receiver its list of
// senders; the two are independent, so a multi_threaded_local signal may serve single-threaded
// receivers. A multi_threaded_local signal holds its lock through a whole emission; a receiver
// that other threads may signal calls disconnect_all in its own destructor.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace sigslot {

class single_threaded {
 public:
  virtual ~single_threaded() = default;
  virtual void lock() {}
  virtual void unlock() {}
};

class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // Every object has a lock of its own; copies do not share it.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  virtual ~multi_threaded_local() = default;
  virtual void lock() { mutex_.lock(); }
  virtual void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* policy) : policy_(policy) { policy_->lock(); }
  ~lock_block() { policy_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* policy_;
};

// A list of trivially copyable values with room for the first few in the object itself:
// most signals have one receiver and most receivers a few signals, which then allocate
// nothing. Elements move when the list grows; callers keep indices, not pointers, across a
// push_back.
template <class T, std::size_t N>
class small_list {
 public:
  small_list() = default;
  small_list(const small_list&) = delete;
  small_list& operator=(const small_list&) = delete;
  ~small_list() {
    if (data_ != inline_) delete[] data_;
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }

  void push_back(const T& value) {
    const T copy = value;  // value may be one of the elements, which growing moves
    if (size_ == capacity_) grow();
    data_[size_++] = copy;
  }
  void erase(T* position) {
    std::copy(position + 1, end(), position);
    --size_;
  }
  // Drops the elements from position to the end.
  void truncate(T* position) { size_ = static_cast<std::size_t>(position - data_); }

 private:
  void grow() {
    T* bigger = new T[capacity_ * 2];
    std::copy(begin(), end(), bigger);
    if (data_ != inline_) delete[] data_;
    data_ = bigger;
    capacity_ *= 2;
  }

  T inline_[N];
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* pslot) = 0;
  virtual void slot_duplicate(const has_slots_interface* poldslot, has_slots_interface* pnewslot) = 0;

 protected:
  virtual ~_signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual void disconnect_all() = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

template <class mt_policy = single_threaded>
class has_slots : public mt_policy, public has_slots_interface {
 public:
  has_slots() = default;

  // A copy is connected to every signal the original is connected to, with the same members.
  has_slots(const has_slots& other) : mt_policy(other) {
    lock_block<mt_policy> lock(const_cast<has_slots*>(&other));
    for (_signal_base_interface* sender : other.senders_) {
      sender->slot_duplicate(&other, this);
      senders_.push_back(sender);
    }
  }
  has_slots& operator=(const has_slots&) = delete;

  ~has_slots() override { disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    if (std::find(senders_.begin(), senders_.end(), sender) != senders_.end()) return;
    senders_.push_back(sender);
  }

  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    auto found = std::find(senders_.begin(), senders_.end(), sender);
    if (found != senders_.end()) senders_.erase(found);
  }

  void disconnect_all() override {
    lock_block<mt_policy> lock(this);
    small_list<_signal_base_interface*, kFewSenders> senders;
    for (_signal_base_interface* sender : senders_) senders.push_back(sender);
    senders_.truncate(senders_.begin());
    for (_signal_base_interface* sender : senders) sender->slot_disconnect(this);
  }

 private:
  // Each sender once. A receiver listens to a few signals, which a list serves without a node
  // per connection; the receiver itself has room for that many.
  static constexpr std::size_t kFewSenders = 4;
  small_list<_signal_base_interface*, kFewSenders> senders_;
};

template <class mt_policy, class... Args>
class _signal_base : public _signal_base_interface, public mt_policy {
 public:
  _signal_base() = default;
  _signal_base(const _signal_base&) = delete;
  _signal_base& operator=(const _signal_base&) = delete;
  ~_signal_base() override { disconnect_all(); }

  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(Args...)) {
    using member = void (desttype::*)(Args...);
    static_assert(sizeof(member) <= sizeof(Entry::member), "a member function fits an entry");
    lock_block<mt_policy> lock(this);
    Entry entry;
    entry.dest = pclass;
    entry.call = &call_member<desttype>;
    std::memcpy(entry.member, &pmemfun, sizeof(member));
    entry.live = true;
    connections_.push_back(entry);
    pclass->signal_connect(this);
  }

  // Drops every connection to the receiver.
  void disconnect(has_slots_interface* pclass) {
    lock_block<mt_policy> lock(this);
    if (drop_connections_to(pclass)) pclass->signal_disconnect(this);
  }

  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    // A receiver connected twice hears it twice; forgetting a sender twice is harmless.
    for (Entry& entry : connections_) {
      if (!entry.live) continue;
      entry.live = false;
      entry.dest->signal_disconnect(this);
    }
    remove_dropped();
  }

  bool is_empty() {
    lock_block<mt_policy> lock(this);
    for (const Entry& entry : connections_) {
      if (entry.live) return false;
    }
    return true;
  }

  void emit(Args... args) {
    lock_block<mt_policy> lock(this);
    EmissionScope scope(this);
    // Receivers connected by a slot wait for the next emission.
    const std::size_t count = connections_.size();
    for (std::size_t i = 0; i < count; ++i) {
      // By index and a copy: a slot may connect others, which moves the list.
      if (connections_[i].live) {
        const Entry entry = connections_[i];
        entry.call(entry, args...);
      }
    }
  }

  void operator()(Args... args) { emit(args...); }

  void slot_disconnect(has_slots_interface* pslot) override {
    lock_block<mt_policy> lock(this);
    drop_connections_to(pslot);
  }

  void slot_duplicate(const has_slots_interface* poldslot, has_slots_interface* pnewslot) override {
    lock_block<mt_policy> lock(this);
    const std::size_t count = connections_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (connections_[i].live && connections_[i].dest == poldslot) {
        Entry copy = connections_[i];
        copy.dest = pnewslot;
        connections_.push_back(copy);
      }
    }
  }

 private:
  // One receiver and the member function the signal calls on it, kept in the list itself:
  // the member is stored as bytes and called by a function made for the receiver's type.
  struct Entry {
    has_slots_interface* dest;
    void (*call)(const Entry& entry, Args... args);
    // Member function pointers of every class have one size in the compilers' ABI.
    alignas(void*) unsigned char member[sizeof(void (has_slots_interface::*)())];
    bool live;
  };

  // The receiver is cast to its own type only when called: a copy being constructed is
  // connected before it is of that type.
  template <class desttype>
  static void call_member(const Entry& entry, Args... args) {
    void (desttype::*pmemfun)(Args...);
    std::memcpy(&pmemfun, entry.member, sizeof(pmemfun));
    (static_cast<desttype*>(entry.dest)->*pmemfun)(args...);
  }

  // Connections dropped during an emission are freed once the outermost emission ends, so
  // that a running slot's connection and the indices of the emitting loops stay valid.
  class EmissionScope {
   public:
    explicit EmissionScope(_signal_base* signal) : signal_(signal) { ++signal_->emitting_; }
    ~EmissionScope() {
      if (--signal_->emitting_ == 0) signal_->remove_dropped();
    }

   private:
    _signal_base* signal_;
  };

  bool drop_connections_to(const has_slots_interface* pslot) {
    bool found = false;
    for (Entry& entry : connections_) {
      if (entry.live && entry.dest == pslot) {
        entry.live = false;
        found = true;
      }
    }
    remove_dropped();
    return found;
  }

  // Compacts the list in place, keeping the order of the live connections.
  void remove_dropped() {
    if (emitting_ > 0) return;
    auto kept = connections_.begin();
    for (Entry& entry : connections_) {
      if (entry.live) *kept++ = entry;
    }
    connections_.truncate(kept);
  }

  // Room for one receiver in the signal itself.
  small_list<Entry, 1> connections_;
  int emitting_ = 0;
};

template <class mt_policy = single_threaded>
class signal0 : public _signal_base<mt_policy> {};

template <class arg1_type, class mt_policy = single_threaded>
class signal1 : public _signal_base<mt_policy, arg1_type> {};

template <class arg1_type, class arg2_type, class mt_policy = single_threaded>
class signal2 : public _signal_base<mt_policy, arg1_type, arg2_type> {};

template <class arg1_type, class arg2_type, class arg3_type, class mt_policy = single_threaded>
class signal3 : public _signal_base<mt_policy, arg1_type, arg2_type, arg3_type> {};

}  // namespace sigslot
