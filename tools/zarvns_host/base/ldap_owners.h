// Owners of what libldap and liblber hand out: each frees its object the one way the library
// asks, so that no caller frees one by hand.
#pragma once

#include <lber.h>
#include <ldap.h>

#include <cstddef>
#include <string>

namespace zhost {

// How each kind of object is freed. Every call that frees a libldap or liblber object stands here.
namespace deleters {
struct Connection {
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
struct Message {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
// A BER element with the buffer it owns (ber_alloc_t, ber_init).
struct Ber {
  void operator()(BerElement* b) const { ber_free(b, 1); }
};
// The BER element an entry's decoding lends (ldap_first_attribute, ldap_get_dn_ber): its buffer
// is the message's.
struct EntryBer {
  void operator()(BerElement* b) const { ber_free(b, 0); }
};
struct Berval {
  void operator()(berval* b) const { ber_bvfree(b); }
};
// A null-terminated array of bervals (ldap_get_values_len).
struct Values {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};
// An array of bervals ending with a null one (BerVarray, ber_scanf "W").
struct BervalArray {
  void operator()(berval* v) const { ber_bvarray_free(v); }
};
struct Control {
  void operator()(LDAPControl* c) const { ldap_control_free(c); }
};
struct Controls {
  void operator()(LDAPControl** c) const { ldap_controls_free(c); }
};
// Text or bytes from the libraries' allocator (ldap_get_dn, ldap_dn2str, ldap_first_attribute,
// a diagnostic message, ldif_put_wrap, a berval's value).
struct Memory {
  void operator()(void* p) const { ber_memfree(p); }
};
struct Dn {
  void operator()(LDAPDN dn) const { ldap_dnfree(dn); }
};
// A null-terminated array of texts (ldap_parse_reference's URLs).
struct TextArray {
  void operator()(char** v) const { ber_memvfree(reinterpret_cast<void**>(v)); }
};
}  // namespace deleters

// One object of T that D frees, held from the call that gives it to the owner's end. Moves,
// never copies; not thread-safe (as the object it holds).
template <class T, class D>
class Owned {
 public:
  Owned() = default;
  Owned(std::nullptr_t) {}  // NOLINT: a null result reads as one
  explicit Owned(T* p) : p_(p) {}
  ~Owned() { reset(); }
  Owned(Owned&& o) noexcept : p_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }
  // The pointer for a library call to fill (`ldap_result(ld, id, all, &t, message.out())`);
  // what it held is freed first, and the call's result is owned at once.
  T** out() {
    reset();
    return &p_;
  }
  void reset(T* p = nullptr) {
    if (p_ != nullptr) D{}(p_);
    p_ = p;
  }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

using LdapPtr = Owned<LDAP, deleters::Connection>;
using MessagePtr = Owned<LDAPMessage, deleters::Message>;
using BerPtr = Owned<BerElement, deleters::Ber>;
using EntryBerPtr = Owned<BerElement, deleters::EntryBer>;
using BervalPtr = Owned<berval, deleters::Berval>;
using ValuesPtr = Owned<berval*, deleters::Values>;
using BervalArrayPtr = Owned<berval, deleters::BervalArray>;
using ControlPtr = Owned<LDAPControl, deleters::Control>;
using ControlsPtr = Owned<LDAPControl*, deleters::Controls>;
using TextPtr = Owned<char, deleters::Memory>;
// The array of an attribute's values that ldap_get_attribute_ber gives: the array is the
// caller's, the bervals in it point into the message.
using ValueViewsPtr = Owned<berval, deleters::Memory>;
using DnPtr = Owned<LDAPRDN, deleters::Dn>;
using TextArrayPtr = Owned<char*, deleters::TextArray>;

// A berval whose bytes the libraries allocated and the caller owns
// (ldap_parse_pageresponse_control's cookie, ldap_create_assertion_control_value's value,
// ldif_parse_line2's value when it says so). Empty until a call fills it through out().
class OwnedBerval {
 public:
  OwnedBerval() = default;
  ~OwnedBerval() { reset(); }
  OwnedBerval(const OwnedBerval&) = delete;
  OwnedBerval& operator=(const OwnedBerval&) = delete;

  // The berval for a call to fill, owned; what it held is freed first.
  berval* out() {
    reset();
    owned_ = true;
    return &value_;
  }
  const berval& get() const { return value_; }
  berval& get() { return value_; }  // for the calls that read a berval* they do not keep
  bool empty() const { return value_.bv_val == nullptr || value_.bv_len == 0; }
  std::string text() const {
    return value_.bv_val ? std::string(value_.bv_val, value_.bv_len) : std::string();
  }
  // The bytes stay readable but are not freed here: the filling call said they are not the
  // caller's (ldif_parse_line2's value pointing into its line).
  void Disown() { owned_ = false; }
  // Empty again, the bytes freed when they were owned.
  void reset() {
    if (owned_ && value_.bv_val != nullptr) ber_memfree(value_.bv_val);
    value_ = berval{0, nullptr};
    owned_ = false;
  }

 private:
  berval value_{0, nullptr};
  bool owned_ = false;
};

// A buffer the libraries grow in place from call to call (ldif_read_record's record buffer),
// freed once with the last call's.
class GrownBuffer {
 public:
  GrownBuffer() = default;
  ~GrownBuffer() { ber_memfree(data_); }
  GrownBuffer(const GrownBuffer&) = delete;
  GrownBuffer& operator=(const GrownBuffer&) = delete;

  char** data() { return &data_; }
  int* size() { return &size_; }
  char* get() const { return data_; }

 private:
  char* data_ = nullptr;
  int size_ = 0;
};

}  // namespace zhost
