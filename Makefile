# PmemAcpiLink: set-up, build, boot in OVMF, and test.
# SPDX-License-Identifier: BSD-2-Clause-Patent
#
#   make run    set up if needed, build the driver and the OVMF platform with
#               SMM and the driver, boot it (the driver dispatched in DXE),
#               then Linux, which exchanges requests with SMM through the
#               block; then the NVDIMM reference platform with Linux's
#               NVDIMM stack; show what each saw
#   make run-shell  the driver loaded from the shell of Debian's OVMF
#   make platform   the OVMF platform builds alone, every variant make test boots
#   make test   set up if needed, build, run every test; ends with "N passed, N failed"
#   make lint   clang-tidy and cppcheck over the package's firmware code
#   make bench  performance against the floors and EDK II's stock console;
#               writes Build/PmemAcpiLinkPkg/bench/results.md and results.csv
#   make coverage   line and branch coverage of the firmware code by the host tests
#   make fuzz   libFuzzer targets of the debug-output libraries, 200000 inputs
#               (see PmemAcpiLinkPkg/Test/Fuzz/fuzz.py)
#
# Settings (environment or command line):
#   EDK2_PATH   an EDK II tree of your own; default: the pinned snapshot,
#               unpacked into CACHE_DIR
#   CACHE_DIR   where the snapshot is unpacked (default ~/.cache/pmem-acpi-link)
#   SHARED      directory holding edk2/ with the two EDK II tarballs, base and
#               platform, and their sha256 (default ../shared)
#   WORKSPACE   EDK II workspace: Build/ and Conf/ go here (default: this tree)
#   JOBS        parallel build jobs (default: number of processors)

SHELL       := /bin/bash
ROOT        := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
SHARED      ?= $(abspath $(ROOT)/../shared)
CACHE_DIR   ?= $(HOME)/.cache/pmem-acpi-link
EDK2_TARBALL ?= $(SHARED)/edk2/edk2-stable202605.tar.xz
EDK2_PLATFORM_TARBALL ?= $(SHARED)/edk2/edk2-stable202605-platform.tar.xz
EDK2_CACHE_TREE := $(CACHE_DIR)/edk2-stable202605/edk2
EDK2_PATH   ?= $(EDK2_CACHE_TREE)
WORKSPACE   ?= $(ROOT)
JOBS        ?= $(shell nproc)
PYTHON      ?= python3

export EDK2_PATH EDK2_TARBALL EDK2_PLATFORM_TARBALL EDK2_CACHE_TREE WORKSPACE

EDK2_BUILD  := $(ROOT)/tools/edk2-build.sh
PACKAGE_BUILD := $(ROOT)/tools/package-build.sh
PKG         := PmemAcpiLinkPkg
OUT         := $(WORKSPACE)/Build/$(PKG)
HOST_BIN    := $(OUT)/HostTest/NOOPT_GCC/X64
RESULTS     := $(WORKSPACE)/Build/test-results

.PHONY: all setup build build-debug build-release host-tests platform run run-shell test lint coverage bench fuzz clean

all: build

setup:
	@$(ROOT)/tools/setup.sh

build: build-debug build-release

# The package (driver, kit, PEIM, samples), then the test firmware modules.
build-debug: setup
	@$(PACKAGE_BUILD) DEBUG $(JOBS)

build-release: setup
	@$(PACKAGE_BUILD) RELEASE $(JOBS)

host-tests: setup
	@$(EDK2_BUILD) -p $(PKG)/Test/$(PKG)HostTest.dsc -a X64 -t GCC -b NOOPT -n $(JOBS)

# OVMF from the EDK II tree with the driver in its DXE volume, in every
# variant that make test boots; the variants' declarations
# (Test/Platform/variants.py) say which and what each carries.
PLATFORM_CLI := $(PYTHON) $(ROOT)/$(PKG)/Test/Platform/ovmf_platform.py
platform: setup
	@set -e; for variant in $$($(PLATFORM_CLI) variants | cut -d' ' -f1); do \
	  $(PLATFORM_CLI) build --variant $$variant --jobs $(JOBS) >/dev/null; done

# The server configuration's chain: the platform with SMM boots with the
# driver dispatched in DXE, then Linux exchanges requests with SMM through
# the block; then the platform with the NVDIMM reference, and Linux's own
# NVDIMM stack using it: every variant whose declaration names a scenario
# to show. Only the platforms it boots are built here.
run: build setup
	@set -e; for variant in $$($(PLATFORM_CLI) variants --run); do \
	  $(PLATFORM_CLI) build --variant $$variant --jobs $(JOBS) >/dev/null; done
	@status=0; for variant in $$($(PLATFORM_CLI) variants --run); do \
	  $(PYTHON) $(ROOT)/$(PKG)/Test/Platform/platform_harness.py run --variant $$variant --build $(OUT) \
	    --cache $(CACHE_DIR) || status=1; done; exit $$status

# The driver loaded by hand from the shell of Debian's OVMF.
run-shell: build
	@$(PYTHON) $(ROOT)/$(PKG)/Test/Integration/ovmf_harness.py run --build $(OUT)

test: setup
	@RESULTS=$(RESULTS) OUT=$(OUT) HOST_BIN=$(HOST_BIN) JOBS=$(JOBS) PYTHON=$(PYTHON) CACHE_DIR=$(CACHE_DIR) \
	  $(ROOT)/tools/test.sh

bench: build
	@$(PYTHON) $(ROOT)/$(PKG)/Test/Benchmark/bench.py --build $(OUT) --cache $(CACHE_DIR) --jobs $(JOBS)

fuzz: setup
	@$(PYTHON) $(ROOT)/$(PKG)/Test/Fuzz/fuzz.py run --build $(OUT)/Fuzz --runs 200000 --jobs $(JOBS)

lint: build-debug
	@$(PYTHON) $(ROOT)/tools/lint.py $(OUT) -- $(PACKAGE_BUILD) DEBUG $(JOBS)

# Coverage of the package's firmware code by the host tests. Branches inside
# the DEBUG and ASSERT macros test fixed build settings (one side cannot be
# taken in a given build) and the host build's exception edges do not exist
# in firmware; both are left out of the branch figure.
coverage: host-tests
	@$(PYTHON) $(ROOT)/tools/run-host-tests.py $(HOST_BIN) $(OUT)/coverage/results >/dev/null || true
	@gcovr -r $(ROOT) --filter '$(ROOT)/$(PKG)/(Dxe|Library)/' \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --exclude-branches-by-pattern '.*\b(DEBUG \(\(|ASSERT(_EFI_ERROR|_RETURN_ERROR)? \().*' \
	  --branches --txt $(OUT)/coverage/summary.txt --html-details $(OUT)/coverage/index.html \
	  --print-summary $(HOST_BIN)
	@cat $(OUT)/coverage/summary.txt

clean:
	rm -rf $(WORKSPACE)/Build $(WORKSPACE)/Conf
