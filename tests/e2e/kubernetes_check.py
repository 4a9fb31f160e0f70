#!/usr/bin/env python3
"""Checks the Kubernetes files of a montarix render in pieces.

    kubernetes_check.py FOLDER...           problems on stderr, each line
                                            starting with its folder; status 1
                                            if any
    kubernetes_check.py FOLDER --command NAME
                                            the script the Job NAME's container
                                            runs with sh -c, on stdout

Checks what a cluster would refuse or run wrongly: the fields of the kinds
used (a misspelt field is dropped by the API server, the render then runs
otherwise than written), the Indexed Job and its piece count, the volume that
every pod mounts, and the join.
"""
import glob
import os
import re
import sys

import yaml

# Kubernetes' own key for the body of an object (a claim, a Job, a pod
# template): the files must use it as it is.
BODY = "spec"

# Fields of the objects the examples use (Kubernetes 1.24+).
FIELDS = {
    "PersistentVolumeClaim": {"apiVersion", "kind", "metadata", BODY},
    "Job": {"apiVersion", "kind", "metadata", BODY},
    "metadata": {"name", "namespace", "labels", "annotations"},
    "PersistentVolumeClaim body": {"accessModes", "resources", "storageClassName", "volumeMode", "selector",
                                   "volumeName"},
    "Job body": {"completionMode", "completions", "parallelism", "backoffLimit", "backoffLimitPerIndex",
                 "activeDeadlineSeconds", "ttlSecondsAfterFinished", "template", "suspend", "podFailurePolicy",
                 "manualSelector", "selector"},
    "template": {"metadata", BODY},
    "pod": {"restartPolicy", "containers", "initContainers", "volumes", "nodeSelector", "tolerations",
            "affinity", "securityContext", "serviceAccountName", "imagePullSecrets"},
    "container": {"name", "image", "imagePullPolicy", "command", "args", "env", "envFrom", "resources",
                  "volumeMounts", "workingDir", "securityContext"},
    "env": {"name", "value", "valueFrom"},
    "volumeMount": {"name", "mountPath", "readOnly", "subPath"},
    "volume": {"name", "persistentVolumeClaim", "emptyDir", "nfs", "hostPath", "configMap"},
}
API_VERSIONS = {"PersistentVolumeClaim": "v1", "Job": "batch/v1"}


class Checker:
    def __init__(self):
        self.problems = []

    def fail(self, where, what):
        self.problems.append(f"{where}: {what}")

    def fields(self, where, value, kind):
        if not isinstance(value, dict):
            self.fail(where, "must be a mapping")
            return {}
        for key in value:
            if key not in FIELDS[kind]:
                self.fail(f"{where}.{key}", "unknown field")
        return value

    def whole(self, where, value, low=1):
        if not isinstance(value, int) or isinstance(value, bool) or value < low:
            self.fail(where, f"must be a whole number of at least {low}")
            return None
        return value


def load(folder, checker):
    objects = []
    for path in sorted(glob.glob(os.path.join(folder, "*.yaml"))):
        name = os.path.basename(path)
        try:
            with open(path, encoding="utf-8") as f:
                documents = [d for d in yaml.safe_load_all(f) if d is not None]
        except yaml.YAMLError as e:
            checker.fail(name, f"not valid YAML: {e}")
            continue
        for i, doc in enumerate(documents):
            where = f"{name}[{i}]"
            if not isinstance(doc, dict) or doc.get("kind") not in FIELDS:
                checker.fail(where, "kind must be one of " + ", ".join(API_VERSIONS))
                continue
            checker.fields(where, doc, doc["kind"])
            if doc.get("apiVersion") != API_VERSIONS[doc["kind"]]:
                checker.fail(where, f"apiVersion must be {API_VERSIONS[doc['kind']]}")
            meta = checker.fields(f"{where}.metadata", doc.get("metadata"), "metadata")
            if not isinstance(meta.get("name"), str) or not meta.get("name"):
                checker.fail(f"{where}.metadata.name", "missing")
                continue
            objects.append((where, doc))
    return objects


def command_of(container):
    parts = list(container.get("command") or []) + list(container.get("args") or [])
    return " ".join(str(p) for p in parts)


def check_job(checker, where, job, claims):
    at_body = f"{where}.{BODY}"
    body = checker.fields(at_body, job.get(BODY), "Job body")
    template = checker.fields(f"{at_body}.template", body.get("template"), "template")
    at_pod = f"{at_body}.template.{BODY}"
    pod = checker.fields(at_pod, template.get(BODY), "pod")
    if pod.get("restartPolicy") not in ("Never", "OnFailure"):
        checker.fail(f"{at_pod}.restartPolicy", "a Job's pods need Never or OnFailure")
    volumes = {}
    for i, volume in enumerate(pod.get("volumes") or []):
        volume = checker.fields(f"{where}.volumes[{i}]", volume, "volume")
        volumes[volume.get("name")] = volume
        claim = (volume.get("persistentVolumeClaim") or {}).get("claimName")
        if claim is not None and claim not in claims:
            checker.fail(f"{where}.volumes[{i}]", f"claim {claim} is not defined in these files")
    containers = pod.get("containers") or []
    if not containers:
        checker.fail(f"{at_pod}.containers", "missing")
    for i, container in enumerate(containers):
        cwhere = f"{where}.containers[{i}]"
        container = checker.fields(cwhere, container, "container")
        for key in ("name", "image"):
            if not container.get(key):
                checker.fail(f"{cwhere}.{key}", "missing")
        for k, env in enumerate(container.get("env") or []):
            checker.fields(f"{cwhere}.env[{k}]", env, "env")
        for k, mount in enumerate(container.get("volumeMounts") or []):
            mount = checker.fields(f"{cwhere}.volumeMounts[{k}]", mount, "volumeMount")
            if mount.get("name") not in volumes:
                checker.fail(f"{cwhere}.volumeMounts[{k}]", f"volume {mount.get('name')} is not in the pod's volumes")
    return body, containers


def check(folder):
    checker = Checker()
    objects = load(folder, checker)
    claims = {}
    for where, doc in objects:
        if doc["kind"] == "PersistentVolumeClaim":
            body = checker.fields(f"{where}.{BODY}", doc.get(BODY), "PersistentVolumeClaim body")
            if "ReadWriteMany" not in (body.get("accessModes") or []):
                checker.fail(f"{where}.{BODY}.accessModes", "pods on many nodes share it: ReadWriteMany")
            claims[doc["metadata"]["name"]] = doc
    renders = []
    joins = []
    for where, doc in objects:
        if doc["kind"] != "Job":
            continue
        body, containers = check_job(checker, where, doc, claims)
        commands = " ".join(command_of(c) for c in containers)
        if "--segment" in commands:
            renders.append((where, doc, body, containers, commands))
        elif "montarix join" in commands:
            joins.append((where, commands))
        else:
            checker.fail(where, "runs neither montarix render --segment nor montarix join")
    if len(renders) != 1 or len(joins) != 1:
        checker.fail(folder, f"needs one render Job and one join Job (found {len(renders)} and {len(joins)})")
    for where, doc, body, containers, commands in renders:
        if body.get("completionMode") != "Indexed":
            checker.fail(f"{where}.{BODY}.completionMode", "must be Indexed: each pod renders the piece of its index")
        completions = checker.whole(f"{where}.{BODY}.completions", body.get("completions"))
        parallelism = body.get("parallelism", completions)
        checker.whole(f"{where}.{BODY}.parallelism", parallelism)
        if not re.search(r'--segment\s+"?\$\{?JOB_COMPLETION_INDEX\}?/', commands):
            checker.fail(where, "the command must take its piece from $JOB_COMPLETION_INDEX (--segment)")
        pieces = [e.get("value") for c in containers for e in (c.get("env") or []) if e.get("name") == "PIECES"]
        if completions is not None and pieces != [str(completions)]:
            checker.fail(where, f"PIECES must be \"{completions}\", the completions (is {pieces})")
    for where, commands in joins:
        if "--streams-from" not in commands:
            checker.fail(where, "the join must add the background's streams (--streams-from)")
    return checker.problems, objects


def main(argv):
    if len(argv) < 2 or (len(argv) == 4 and argv[2] == "--command") is False and "--command" in argv:
        print(__doc__, file=sys.stderr)
        return 2
    folders = argv[1:2] if "--command" in argv else argv[1:]
    failed = False
    for folder in folders:
        problems, objects = check(folder)
        for problem in problems:
            print(f"{folder}: {problem}", file=sys.stderr)
        failed = failed or bool(problems)
    if failed:
        return 1
    if len(argv) == 4:
        for _, doc in objects:
            if doc["kind"] == "Job" and doc["metadata"]["name"] == argv[3]:
                container = doc[BODY]["template"][BODY]["containers"][0]
                if list(container.get("command") or []) != ["sh", "-c"] or len(container.get("args") or []) != 1:
                    print(f"{argv[3]}: the container's command is not sh -c SCRIPT", file=sys.stderr)
                    return 1
                print(container["args"][0])
                return 0
        print(f"no Job named {argv[3]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
