// The list of element records a DecodedPacket holds: records contiguous, 13 bytes
// apart, with the part of a vector's interface that the module and its tests use.
//
// A list of its own rather than std::vector, because every received packet pays
// for the list twice, and the vector made both dear:
// - Sizing. The decoder writes every record it keeps, so the list is sized
//   without zeroing (SizeForDecode); a vector zeroes each new record first.
// - Clearing. Only String and Bin records own a buffer, and most packets have
//   none or one near the front. The list remembers how far records that may own
//   one reach (BufferReach), so that the clear looks at those and no further,
//   where it would otherwise test every record of every packet.
// - Lengths. A number's record has length 0, and most records are numbers. The
//   list keeps the length of every record it holds in storage at 0 except below
//   a mark (how far records with other lengths may reach), and puts those back
//   to 0 when it is emptied. So the decoder writes a number's type and value and
//   leaves its length: one store less per element, which measured about 4 % of
//   the time of decoding the 19-element appearance packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "codec/packet_format.h"

namespace codec {

class RecordList {
 public:
  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  static constexpr size_t max_size() { return PTRDIFF_MAX / sizeof(PacketElement); }

  // Read access.
  const PacketElement* data() const { return records_.get(); }
  const PacketElement& operator[](size_t i) const { return records_[i]; }
  const PacketElement& at(size_t i) const {
    if (i >= size_) throw std::out_of_range("RecordList::at");
    return records_[i];
  }
  const PacketElement* begin() const { return records_.get(); }
  const PacketElement* end() const { return records_.get() + size_; }

  // Write access: any record may be given a buffer or a length through it, so
  // from here on every record counts as one that may have either.
  PacketElement* data() {
    MarkWritable();
    return records_.get();
  }
  PacketElement& operator[](size_t i) {
    MarkWritable();
    return records_[i];
  }
  PacketElement* begin() { return data(); }
  PacketElement* end() { return data() + size_; }

  void push_back(const PacketElement& record) {
    if (size_ == capacity_) Grow(size_ + 1);
    records_[size_++] = record;
    reach_ = size_;
    if (lengthReach_ < size_) lengthReach_ = size_;
  }

  // Empties the list and keeps its storage. Releases no buffer: that is
  // ClearDecodedPacket's job.
  void clear() {
    ZeroLengths();
    size_ = 0;
    reach_ = 0;
  }

  // Vector-like: new records are all zero, as value-initialised.
  void resize(size_t n) {
    if (n > size_) {
      if (n > capacity_) Grow(n);
      std::memset(static_cast<void*>(records_.get() + size_), 0, (n - size_) * sizeof(PacketElement));
    } else if (reach_ > n) {
      reach_ = n;
    }
    size_ = n;
  }

  void reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }

  // Gives the storage back when the list is empty and holds room for more than
  // `kept` records; smaller storage is kept for the next packet.
  void ReleaseStorageAbove(size_t kept) {
    if (size_ != 0 || capacity_ <= kept) return;
    records_.reset();
    capacity_ = 0;
    reach_ = 0;
    lengthReach_ = 0;
  }

  // ---- For the decoder ----

  // Makes the empty list exactly `n` records long and returns the first. The
  // records' lengths are 0; their types and values are left as they are: the
  // caller writes the type and value of every record it keeps (and the length
  // of a String or Bin, with NoteBuffer), and shrinks the list to them with
  // resize. Throws std::length_error or std::bad_alloc, leaving the list as it was.
  PacketElement* SizeForDecode(size_t n) {
    ZeroLengths();
    if (n > capacity_) Grow(n);
    size_ = n;
    return records_.get();
  }

  // Records from this index on own no buffer.
  size_t BufferReach() const { return reach_; }

  // The caller has given a buffer to the record at `index` (below the size),
  // and its length is that of the buffer.
  void NoteBuffer(size_t index) {
    if (reach_ <= index) reach_ = index + 1;
    if (lengthReach_ <= index) lengthReach_ = index + 1;
  }

 private:
  // Storage for at least `n` records, the existing ones moved over and the rest
  // all zero. Grows at least twofold, so pushing one record at a time stays cheap.
  void Grow(size_t n) {
    if (n > max_size()) throw std::length_error("RecordList: too many records");
    size_t grown = capacity_ > max_size() / 2 ? max_size() : capacity_ * 2;
    if (grown < n) grown = n;
    std::unique_ptr<PacketElement[]> bigger(new PacketElement[grown]());
    if (size_ > 0) std::memcpy(static_cast<void*>(bigger.get()), records_.get(), size_ * sizeof(PacketElement));
    records_ = std::move(bigger);
    capacity_ = grown;
    if (lengthReach_ > size_) lengthReach_ = size_;  // what lay beyond was not moved
  }

  // Writable access: any record may get a buffer or another length through it.
  void MarkWritable() {
    reach_ = size_;
    if (lengthReach_ < size_) lengthReach_ = size_;
  }

  // Every length in storage back to 0.
  void ZeroLengths() {
    for (size_t i = 0; i < lengthReach_; ++i) records_[i].length = 0;
    lengthReach_ = 0;
  }

  std::unique_ptr<PacketElement[]> records_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t reach_ = 0;        // records from here on own no buffer
  size_t lengthReach_ = 0;  // records in storage from here on have length 0
};

}  // namespace codec
