# Front door: installs what is missing, configures, builds and runs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Warnings are errors unless WERROR=OFF (for compilers newer than the one the
# code is kept warning-free on).
WERROR ?= ON
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build demo test bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DVARDELIN_WERROR=$(WERROR) -DVARDELIN_BENCHMARKS=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo runs in its own folder because the program writes one PDB file per
# selected template into the working directory.
demo: build
	rm -rf $(BUILD_DIR)/demo && mkdir -p $(BUILD_DIR)/demo
	cd $(BUILD_DIR)/demo && ../Vardelin -r @../../examples/demo.flags \
	  --path_to_models ../../examples/demo_models.txt --output_filename rsd_scores.out
	@echo "demo output: $(BUILD_DIR)/demo/rsd_scores.out and $$(ls $(BUILD_DIR)/demo/*.pdb | wc -l) template files"

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	for b in $(BUILD_DIR)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD_DIR)
