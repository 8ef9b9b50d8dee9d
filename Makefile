# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: run test build deps configure package bench fuzz sanitize format clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/vellamor

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Debian package: $(BUILD_DIR)/vellamor_<version>_<arch>.deb (see README.md, Install).
package:
	@scripts/install-deps package
	@$(MAKE) --no-print-directory build
	cd $(BUILD_DIR) && cpack -G DEB

# Benchmarks need the peer tools; see bench/README.md for what each one measures.
bench:
	@scripts/install-deps bench
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLAMOR_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test built with AddressSanitizer and UBSan in a folder of its own, and run; a report fails
# the test that caused it.
SANITIZE_DIR ?= build-sanitize
# Every report fails the test; a failed allocation is answered (the out-of-memory tests need
# that), and leaks that system libraries keep for the life of the process are left out.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1:strict_string_checks=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLAMOR_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

# Fuzz targets build with clang into their own folder; see fuzz/README.md.
fuzz:
	@scripts/install-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLAMOR_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@echo "fuzz targets are in build-fuzz/bin; run e.g. build-fuzz/bin/fuzz_image_decode -max_total_time=300 fuzz/corpus/image"

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-fuzz $(SANITIZE_DIR)
