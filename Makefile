# Two commands matter: `make run` and `make test`. Both install what is
# missing first. Everything else here is a step of those two.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_GENERATOR ?= Unix Makefiles
HOST_SOURCES := $(shell find host -name '*.cpp' -o -name '*.hpp')

# What the page builds read. The builds are file targets on these, so an unchanged page is not
# type-checked, bundled and embedded again (the host's own build embeds only a changed page).
INTERFACE_FILES := $(shell find interface \( -path interface/node_modules -o -path interface/dist \
  -o -path interface/dist-e2e \) -prune -o -type f -print)
INTERFACE_TOOLING := interface/node_modules/.package-lock.json
PAGE_INPUTS := $(filter-out interface/tests/% %.test.ts %.test.tsx %.bench.ts,$(INTERFACE_FILES))
PAGE_E2E_INPUTS := $(PAGE_INPUTS) $(filter interface/tests/e2e/page/%,$(INTERFACE_FILES))

.PHONY: demo run test deps interface interface-e2e lint interface-test host-release host-test host-asan unit-tests e2e bench format dev fuzz fuzz-short fuzz-build

run:
ifeq ($(strip $(DISPLAY)$(WAYLAND_DISPLAY)),)
	$(error make run needs a graphical display and none is set (DISPLAY and WAYLAND_DISPLAY are empty); without one, run it under Xvfb: xvfb-run -a make run)
endif
	@$(MAKE) --no-print-directory deps interface host-release
	build/release/velomir

test: deps lint interface-test interface interface-e2e host-test host-asan unit-tests fuzz-short e2e
	@echo "All checks passed."

deps:
	@tools/install-deps.sh

interface: interface/dist/index.html

interface/dist/index.html: $(PAGE_INPUTS) $(INTERFACE_TOOLING)
	cd interface && npm run build --silent
	@touch $@

# The test build's page set: the product plus the harness page the end-to-end
# tests use to run the interface's modules inside the real web view.
interface-e2e: interface/dist-e2e/index.html

interface/dist-e2e/index.html: $(PAGE_E2E_INPUTS) $(INTERFACE_TOOLING)
	cd interface && npm run build:e2e --silent
	@touch $@

lint:
	cd interface && npm run lint --silent && npm run typecheck --silent
	clang-format --dry-run --Werror $(HOST_SOURCES)
	interface/node_modules/.bin/tsc -p tools/demo-provider/tsconfig.json
	interface/node_modules/.bin/prettier --config interface/.prettierrc.json --check tools/demo-provider

format:
	clang-format -i $(HOST_SOURCES)
	cd interface && npm run format --silent

interface-test:
	cd interface && npm test --silent

# name, build type, extra cmake options. Configured once; the build itself re-runs CMake when its
# files change, and does nothing when nothing did.
define host_build
	@[ -f build/$(1)/CMakeCache.txt ] || \
	  cmake -S host -B build/$(1) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=$(2) $(3) >/dev/null
	@cmake --build build/$(1) -j $(JOBS) $(4)
endef

host-release: interface
	$(call host_build,release,Release,-DVELOMIR_TESTS=OFF)

# The test build lets WebDriver drive the window; release builds never do.
host-test: interface-e2e
	$(call host_build,test,RelWithDebInfo,-DVELOMIR_WEBDRIVER=ON -DVELOMIR_INTERFACE_DIST=$(CURDIR)/interface/dist-e2e $(UPDATE_TEST_SETTINGS))

host-asan: interface
	$(call host_build,asan,Debug,-DVELOMIR_SANITIZE=ON,--target velomir_unit_tests velomir_secret_tests)

unit-tests:
	cd build/test && ctest --output-on-failure -LE session-bus
	cd build/test && ../../tools/with-keyring.sh ctest --output-on-failure -L session-bus
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -LE session-bus
	cd build/asan && ../../tools/with-keyring.sh ctest --output-on-failure -L session-bus

# The guide reader under libFuzzer: briefly in `make test`, for ten minutes (or FUZZ_SECONDS) here.
fuzz-build:
	CC=clang CXX=clang++ cmake -S host -B build/fuzz -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELOMIR_FUZZ=ON -DVELOMIR_TESTS=OFF >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target velomir_guide_fuzz

fuzz-short: fuzz-build
	tools/fuzz-guide.sh 30

fuzz: fuzz-build
	tools/fuzz-guide.sh $(or $(FUZZ_SECONDS),600)

e2e:
	cd interface && VELOMIR_HOST=../build/test/velomir npm run test:e2e --silent

# Two hosts: one with the test page set, and one with the product page alone for the start-up
# figures, which the test set's extra chunks would slow.
bench: deps interface interface-e2e
	$(call host_build,bench,Release,-DVELOMIR_TESTS=OFF -DVELOMIR_BENCH=ON -DVELOMIR_WEBDRIVER=ON -DVELOMIR_INTERFACE_DIST=$(CURDIR)/interface/dist-e2e $(UPDATE_TEST_SETTINGS))
	$(call host_build,bench-page,Release,-DVELOMIR_TESTS=OFF -DVELOMIR_WEBDRIVER=ON -DVELOMIR_INTERFACE_DIST=$(CURDIR)/interface/dist $(UPDATE_TEST_SETTINGS))
	tools/bench.sh

# Installing: `make install` for the current user (no root; the same layout
# and steps as an update), `make package` for the system-wide .deb, and
# `make package-test`, which installs that .deb with apt-get and starts it
# under Xvfb. See docs/updates.md.
.PHONY: install package package-test
# Test builds take updates from the demo provider on port 8747, signed with the test key.
UPDATE_TEST_SETTINGS = -DVELOMIR_UPDATE_ENDPOINT=http://127.0.0.1:8747/api/update \
  -DVELOMIR_UPDATE_PUBLIC_KEY=$(shell base64 -w0 host/tests/data/update-test.pub)
VERSION := $(shell awk '/^project.velomir VERSION/ { print $$3 }' host/CMakeLists.txt)
UPDATE_PACKAGE := build/package/velomir-$(VERSION)-linux-$(shell uname -m).tar.gz

install: deps host-release
	rm -rf build/package/user && mkdir -p build/package
	tools/stage-package.sh build/release/velomir build/package/user
	tar --sort=name --owner=0 --group=0 --numeric-owner -czf $(UPDATE_PACKAGE) -C build/package/user bin share
	build/release/velomir-install-package $(UPDATE_PACKAGE) $(VERSION)

package: deps host-release
	mkdir -p build/package
	tools/build-deb.sh build/release/velomir $(VERSION) build/package

package-test: package
	tools/test-deb.sh build/package/velomir_$(VERSION)_$(shell dpkg --print-architecture).deb

# The stand-in provider on 127.0.0.1:8700; see README.
demo:
	node tools/demo-provider/server.mjs --port 8700 --lifetime 0

# The page from Vite's dev server (with /api/proxy), inside the real window.
dev: deps interface
	$(call host_build,dev,Debug,-DVELOMIR_TESTS=OFF -DVELOMIR_DEV_URL=http://127.0.0.1:5173/)
	cd interface && (npm run dev & trap "kill $$!" EXIT; sleep 2; ../build/dev/velomir)
