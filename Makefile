# The project's commands. `make run` and `make test` are the two set-up commands of the README.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure --no-tests=error -j $(JOBS) --timeout 600

.PHONY: deps release debug sanitize tsan run test test-sanitize test-tsan bench fuzz format check-format clean

# The suites with threads of their own (UDP hosts, the cores loop, HTTP workers), which
# `make test-tsan` runs under ThreadSanitizer.
TSAN_TESTS = test_transport test_network test_server_room test_server_store test_server_backend \
             test_server_chat test_server_video test_server_database

deps:
	@scripts/install-deps

release: deps
	cmake --preset release -DTUMBORA_WERROR=$(if $(CI),ON,OFF) >/dev/null
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

sanitize: deps
	cmake --preset sanitize -DTUMBORA_WERROR=$(if $(CI),ON,OFF) >/dev/null
	cmake --build --preset sanitize -j $(JOBS)

# Only the threaded suites' binaries: ThreadSanitizer builds are slow and the rest is
# single-threaded.
tsan: deps
	cmake --preset tsan -DTUMBORA_WERROR=$(if $(CI),ON,OFF) >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS)

run: release
	@scripts/run-main

test: release
	cd build/release && ctest $(CTEST_FLAGS)

test-sanitize: sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_FLAGS)

test-tsan: tsan
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest $(CTEST_FLAGS) -L '^(transport|network|server/.*)$$'

bench: release
	cmake --build --preset release --target bench-all -j $(JOBS)
	@scripts/run-benchmarks build/release/bin

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzz-all -j $(JOBS)
	@scripts/run-fuzzers build/fuzz/fuzz $(or $(FUZZ_SECONDS),20)

format: deps
	@scripts/check-format --fix

check-format: deps
	@scripts/check-format

clean:
	rm -rf build
