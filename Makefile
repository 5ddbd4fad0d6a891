# The project's commands. `make run` and `make test` are the two set-up commands of the README.
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure --no-tests=error -j $(JOBS) --timeout 600

.PHONY: deps release debug sanitize run test test-sanitize bench fuzz clean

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

run: release
	@scripts/run-main

test: release
	cd build/release && ctest $(CTEST_FLAGS)

test-sanitize: sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_FLAGS)

bench: release
	cmake --build --preset release --target bench-all -j $(JOBS)
	@scripts/run-benchmarks build/release/bin

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzz-all -j $(JOBS)
	@scripts/run-fuzzers build/fuzz/fuzz $(or $(FUZZ_SECONDS),20)

clean:
	rm -rf build
