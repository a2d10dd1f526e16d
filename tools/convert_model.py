#!/usr/bin/python3
"""Joins the chunks of a float16 ONNX network and rewrites it as float32 for OpenCV's dnn reader.

Float16 initializers and constants become float32, every Cast node is dropped (its input feeds its
consumers directly) and only the first graph output is kept.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, numpy_helper


def join_chunks(resources_path, entry):
    with open(resources_path) as f:
        resources = json.load(f)
    if entry not in resources:
        sys.exit(f"convert_model: {entry} is not listed in {resources_path}")
    folder = os.path.dirname(resources_path)
    parts = []
    for chunk in resources[entry]["chunks"]:
        with open(os.path.join(folder, chunk["hash"]), "rb") as f:
            data = f.read()
        if hashlib.sha256(data).hexdigest() != chunk["hash"]:
            sys.exit(f"convert_model: chunk {chunk['hash']} is damaged")
        parts.append(data)
    blob = b"".join(parts)
    if len(blob) != resources[entry]["size"]:
        sys.exit(f"convert_model: {entry} should hold {resources[entry]['size']} bytes, got {len(blob)}")
    return blob


def to_float32(tensor):
    if tensor.data_type != TensorProto.FLOAT16:
        return tensor
    arr = numpy_helper.to_array(tensor).astype(np.float32)
    return numpy_helper.from_array(arr, tensor.name)


def convert(model):
    graph = model.graph
    for i, init in enumerate(graph.initializer):
        if init.data_type == TensorProto.FLOAT16:
            graph.initializer[i].CopyFrom(to_float32(init))
    for node in graph.node:
        for attr in node.attribute:
            if attr.type == onnx.AttributeProto.TENSOR and attr.t.data_type == TensorProto.FLOAT16:
                attr.t.CopyFrom(to_float32(attr.t))

    # Drop Cast nodes: whoever read a cast's output reads its input instead.
    rename = {}
    kept = []
    for node in graph.node:
        if node.op_type == "Cast":
            src = node.input[0]
            rename[node.output[0]] = rename.get(src, src)
        else:
            kept.append(node)
    for node in kept:
        for i, name in enumerate(node.input):
            if name in rename:
                node.input[i] = rename[name]
    del graph.node[:]
    graph.node.extend(kept)

    first = graph.output[0]
    del graph.output[:]
    graph.output.append(first)
    if first.name in rename:
        # the kept output was a cast: give its producer's output the graph output's name
        src = rename[first.name]
        for node in graph.node:
            for i, name in enumerate(node.output):
                if name == src:
                    node.output[i] = first.name
            for i, name in enumerate(node.input):
                if name == src:
                    node.input[i] = first.name

    for value in list(graph.input) + list(graph.output):
        t = value.type.tensor_type
        if t.elem_type == TensorProto.FLOAT16:
            t.elem_type = TensorProto.FLOAT
    del graph.value_info[:]
    return model


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--resources", required=True)
    ap.add_argument("--entry", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    model = onnx.load_from_string(join_chunks(args.resources, args.entry))
    model = convert(model)
    with open(args.out, "wb") as f:
        f.write(model.SerializeToString())


if __name__ == "__main__":
    main()
