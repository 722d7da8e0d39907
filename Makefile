# The two commands of the README:
#   make run   installs what is needed, builds, and starts the application
#   make test  installs what is needed, builds, and runs every test
# and `make install PREFIX=...` (default /usr/local) installs the suite for the desktop,
# `make uninstall PREFIX=...` removes it again.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps build run test test-asan test-tsan fuzz bench clean format format-check install uninstall

deps:
	@bash scripts/install-deps.sh

# Configured once: afterwards ninja runs cmake again itself when a CMakeLists.txt changes, so a build
# with nothing to do costs only ninja's look.
CONFIGURE = [ -f build/default/build.ninja ] || cmake --preset default >/dev/null
build: deps
	@$(CONFIGURE)
	@cmake --build --preset default -j $(JOBS)

# The product's targets only (the target product): the tests' programs are built by `make test`.
install: deps
	@$(CONFIGURE)
	@cmake --build --preset default -j $(JOBS) --target product
	@cmake --install build/default --prefix "$(PREFIX)"

# Removes what `make install PREFIX=...` wrote there (the list the install keeps in the prefix).
uninstall:
	@sh "$(PREFIX)/share/torvanex/uninstall.sh"

# What starting the application needs, not the tests: a first `make run` builds only these.
RUN_TARGETS = torvanex tvx-drives tvx_resource_bdb tvx_resource_autorun tvx_resource_icons
run: deps
	@$(CONFIGURE)
	@cmake --build --preset default -j $(JOBS) --target $(RUN_TARGETS)
	@bash scripts/run.sh

test: build
	@ctest --preset default -j $(JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

# Builds the libFuzzer targets (clang) and runs each for FUZZ_SECONDS. FUZZ_PRESET=fuzz-release
# runs the optimised build, where the compiler may treat undefined behaviour differently.
FUZZ_SECONDS ?= 60
FUZZ_PRESET ?= fuzz
fuzz: deps
	@cmake --preset $(FUZZ_PRESET) >/dev/null
	@cmake --build --preset $(FUZZ_PRESET) --target fuzzers -j $(JOBS)
	@bash scripts/run-fuzzers.sh build/$(FUZZ_PRESET) $(FUZZ_SECONDS)

# The benchmarks are not part of the ordinary build (no test runs them): built here.
bench: build
	@cmake --build --preset default -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks.sh build/default

# Every C and C++ source of ours follows .clang-format.
format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build
