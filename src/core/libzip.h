#ifndef VANTOREL_CORE_LIBZIP_H_
#define VANTOREL_CORE_LIBZIP_H_

namespace vantorel::core {

// SettleLibzip makes libzip's first archive open, once per process, before
// any other. libzip (1.7) works out on that open which features a source
// opening needs, in static variables it sets without a lock: opens in
// several threads at once may see them half set and take a writable archive
// for a read-only one. Every package that opens archives calls this first,
// so there is one settling for all of them.
void SettleLibzip();

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_LIBZIP_H_
